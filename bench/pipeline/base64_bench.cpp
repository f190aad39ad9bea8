// Base64 throughput on the sizes the client meets: a certification request
// (about 1 KiB of DER), a PKCS#12 reply (a few KiB) and an unusually large
// reply (1 MiB), which must stay linear in time and memory.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "certreq/Base64.h"

namespace {

std::vector<unsigned char> RandomBytes(std::size_t size)
{
    std::mt19937 gen(42);
    std::vector<unsigned char> out(size);
    for (auto& b : out)
        b = static_cast<unsigned char>(gen());
    return out;
}

void BM_EncodeLines(benchmark::State& state)
{
    auto data = RandomBytes(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(Base64EncodeLines(data.data(), data.size()));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EncodeLines)->Arg(1 << 10)->Arg(4 << 10)->Arg(1 << 20);

void BM_DecodeWithLineBreaks(benchmark::State& state)
{
    auto data = RandomBytes(static_cast<std::size_t>(state.range(0)));
    std::string text = Base64EncodeLines(data.data(), data.size(), 76);
    for (auto _ : state)
        benchmark::DoNotOptimize(Base64Decode(text));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_DecodeWithLineBreaks)->Arg(1 << 10)->Arg(4 << 10)->Arg(1 << 20);

}  // namespace
