// The reply-text fuzz target (fuzz/) over its corpus, every cut of each
// corpus file and a fixed set of mutations of them, so that what the fuzzer
// has shown to hold is checked by every build. The target aborts on a broken
// rule; a crash or sanitizer report fails the test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "fuzz/ReplyTextTarget.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Corpus()
{
    const char* source = std::getenv("QUILLET_SOURCE_DIR");
    const fs::path dir = fs::path(source ? source : ".") / "fuzz" / "corpus" / "reply_text";
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
}

void Feed(const std::string& input)
{
    RunReplyTextInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

}  // namespace

TEST(ReplyTextReplay, CorpusCutsAndMutationsKeepEveryRule)
{
    const auto corpus = Corpus();
    ASSERT_GE(corpus.size(), 5u);
    std::mt19937 random(20261213);
    const std::string tagBytes = "<>/:=\"' \r\nab&#;";
    for (const std::string& seed : corpus) {
        for (std::size_t cut = 0; cut <= seed.size(); ++cut)
            Feed(seed.substr(0, cut));
        for (int i = 0; i < 2000; ++i) {
            std::string mutated = seed;
            const int edits = 1 + int(random() % 4);
            for (int e = 0; e < edits && !mutated.empty(); ++e) {
                const std::size_t at = random() % mutated.size();
                switch (random() % 3) {
                case 0: mutated[at] = tagBytes[random() % tagBytes.size()]; break;
                case 1: mutated.erase(at, 1 + random() % 8); break;
                default: mutated.insert(at, mutated.substr(random() % mutated.size(), 1 + random() % 16)); break;
                }
            }
            Feed(mutated);
        }
    }
}
