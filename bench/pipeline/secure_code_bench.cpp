// Secure codes are made once per login and per download; this shows that
// drawing distinct positions stays cheap even for the longest accepted ID.
#include <benchmark/benchmark.h>

#include "certreq/DynamicPassword.h"

namespace {

void BM_Generate(benchmark::State& state)
{
    DynamicPassword generator;
    std::wstring id(static_cast<std::size_t>(state.range(0)), L'7');
    for (auto _ : state)
        benchmark::DoNotOptimize(generator.Generate(id));
}
BENCHMARK(BM_Generate)->Arg(5)->Arg(9);

}  // namespace
