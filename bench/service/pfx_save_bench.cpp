// Saving the PKCS#12 file of an encryption certificate as the client does
// (decoding the Base64 text of the reply, a temporary file, fsync, read-back,
// rename, the folder's fsync, a log line) beside a bare fopen/fwrite/fsync
// of the same bytes to the same path.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <vector>

#include "certreq/Base64.h"
#include "certreq/PfxFile.h"
#include "bench/service/RatioReport.h"

namespace {

// A PKCS#12 file of an RSA-2048 key and certificate is about 2.5 KB. The
// client never parses it, so random bytes of that size do; the service sends
// the text in lines ended by a character reference.
struct Pfx {
    std::vector<unsigned char> Bytes;
    std::string ReplyText;
};

const Pfx& TheFile()
{
    static const Pfx pfx = [] {
        Pfx p;
        std::mt19937 gen(7);
        p.Bytes.resize(2600);
        for (auto& b : p.Bytes)
            b = static_cast<unsigned char>(gen());
        const std::string text = Base64EncodeLines(p.Bytes.data(), p.Bytes.size(), 76);
        for (char c : text) {
            if (c == '\n')
                p.ReplyText += "&#xD;\n";
            else if (c != '\r')
                p.ReplyText += c;
        }
        return p;
    }();
    return pfx;
}

constexpr const char* Path = "bench-encryption.pfx";

void BM_SavePfxFile(benchmark::State& state)
{
    const Pfx& pfx = TheFile();
    for (auto _ : state) {
        if (!SavePfxFile(Path, pfx.ReplyText).Saved) {
            state.SkipWithError("the client did not save the file");
            break;
        }
    }
}
BENCHMARK(BM_SavePfxFile)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_BareWrite(benchmark::State& state)
{
    const Pfx& pfx = TheFile();
    for (auto _ : state) {
        std::FILE* file = std::fopen(Path, "wb");
        const bool ok = file && std::fwrite(pfx.Bytes.data(), 1, pfx.Bytes.size(), file) == pfx.Bytes.size() &&
                        std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0;
        if (file)
            std::fclose(file);
        if (!ok) {
            state.SkipWithError("cannot write the file");
            break;
        }
    }
}
BENCHMARK(BM_BareWrite)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    QuietStandardOutput();
    const int status = RunBenchmarksWithRatios(
        argc, argv, {{"PKCS#12 file saved vs fopen/fwrite/fsync", "BM_SavePfxFile", "BM_BareWrite"}});
    ::unlink(Path);
    ::unlink("Log/Quillet.txt");
    ::rmdir("Log");
    return status;
}
