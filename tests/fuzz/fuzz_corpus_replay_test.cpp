// Every fuzz target (fuzz/) over its corpus and cuts of each corpus file, so
// that what the campaigns showed to hold is checked by every build. A target
// aborts on a broken rule; a crash or sanitizer report fails the test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz/FuzzTargets.h"
#include "session/EnrolmentSession.h"

namespace fs = std::filesystem;

// Test names and messages show the target's name.
void PrintTo(const FuzzTarget& target, std::ostream* out)
{
    *out << target.Name;
}

namespace {

std::vector<std::string> Corpus(const std::string& target)
{
    const char* source = std::getenv("QUILLET_SOURCE_DIR");
    const fs::path dir = fs::path(source ? source : ".") / "fuzz" / "corpus" / target;
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
}

void Feed(const FuzzTarget& target, const std::string& input)
{
    target.Run(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

class CorpusReplay : public testing::TestWithParam<FuzzTarget> {};

TEST_P(CorpusReplay, EveryFileAndItsCutsKeepTheRules)
{
    const FuzzTarget& target = GetParam();
    const auto corpus = Corpus(target.Name);
    ASSERT_GE(corpus.size(), 3u) << "corpus of " << target.Name;
    for (const std::string& seed : corpus) {
        Feed(target, seed);
        // Cut short anywhere: about a hundred cuts per file keep this quick.
        const std::size_t step = std::max<std::size_t>(1, seed.size() / 100);
        for (std::size_t cut = 0; cut < seed.size(); cut += step)
            Feed(target, seed.substr(0, cut));
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, CorpusReplay, testing::ValuesIn(FuzzTargetList),
                         [](const testing::TestParamInfo<FuzzTarget>& info) { return std::string(info.param.Name); });

// The reply target must reach the deserialiser: a well-formed reply of DN
// details fills the session, or the hooks deliver nothing and every rule
// holds trivially.
TEST(ServiceReplyTarget, DeliversTheReplyToTheProxy)
{
    const FuzzTarget* target = FindFuzzTarget("service_reply");
    ASSERT_NE(target, nullptr);
    const char* source = std::getenv("QUILLET_SOURCE_DIR");
    std::ifstream in(fs::path(source ? source : ".") / "fuzz" / "corpus" / "service_reply" / "fetch-d4p1-chunked",
                     std::ios::binary);
    const std::string seed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Feed(*target, seed);
    EXPECT_EQ(Session().DnDetails.CommonName, "Asha Rao");
    EXPECT_EQ(Session().AnyItemText, "XXXXXXXX4321");
}

}  // namespace
