// The PKCS#12 file on Windows: the current user's alone from the moment it
// exists, written whole into a new file, and never written into whatever
// was at the chosen place.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "certreq/PfxFile.h"
#include "tests/windows/WindowsFileKit.h"

namespace {

namespace fs = std::filesystem;
using namespace winkit;

std::string Base64(const std::string& bytes)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const auto at = [&](std::size_t k) {
            return k < bytes.size() ? static_cast<unsigned>(static_cast<unsigned char>(bytes[k])) : 0u;
        };
        const unsigned v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
        out += i + 1 < bytes.size() ? alphabet[v >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? alphabet[v & 63] : '=';
    }
    return out;
}

// Bytes a text-mode write would change: line feeds, carriage returns, the
// end-of-file mark, zeros, and everything above 0x7F.
std::string BinaryBytes()
{
    std::string bytes;
    for (int round = 0; round < 40; ++round)
        for (int b = 0; b < 256; ++b)
            bytes.push_back(static_cast<char>((b * 7 + round) & 0xFF));
    bytes += std::string("\n\r\n\x1a\0", 5);
    return bytes;
}

// Paths reach SavePfxFile as UTF-8, as the save dialog hands them over.
std::string Utf8(const fs::path& p)
{
    const std::u8string text = p.u8string();
    return std::string(text.begin(), text.end());
}

std::size_t Entries(const fs::path& folder)
{
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(PfxFileOnWindows, NewFileHoldsTheBytesAndOnlyItsOwnerIsLetIn)
{
    ScratchFolder folder;
    // A name outside the ANSI code page: the path is taken as UTF-8.
    const fs::path target = folder.path() / fs::path(u8"schl\u00fcssel-\u20ac.pfx");
    const std::string bytes = BinaryBytes();

    const PfxSaveResult r = SavePfxFile(Utf8(target), Base64(bytes));
    ASSERT_TRUE(r.Saved) << r.Error;
    ASSERT_TRUE(fs::exists(target));
    EXPECT_EQ(ReadBytes(target), bytes);
    ExpectOwnerOnly(target);
    EXPECT_EQ(Entries(folder.path()), 1u) << "a temporary file was left behind";
}

TEST(PfxFileOnWindows, AnExistingFileIsReplacedNeverWrittenInto)
{
    ScratchFolder folder;
    const fs::path target = folder.path() / "mine.pfx";
    const fs::path elsewhere = folder.path() / "elsewhere.txt";
    const std::string before(50000, 'x');
    WriteBytes(target, before);
    // A second name of the same file: writing into the target would change it.
    const bool linked = ::CreateHardLinkW(elsewhere.c_str(), target.c_str(), nullptr) != 0;
    // The file that was there let everyone read it.
    ASSERT_TRUE(LetEveryoneRead(target));
    ASSERT_TRUE(LetsEveryoneIn(target));

    const std::string bytes = BinaryBytes();
    const PfxSaveResult r = SavePfxFile(Utf8(target), Base64(bytes));
    ASSERT_TRUE(r.Saved) << r.Error;
    EXPECT_EQ(ReadBytes(target), bytes);  // not appended to, no tail of the old file
    ExpectOwnerOnly(target);              // a new file, not the old one with its rights
    EXPECT_FALSE(LetsEveryoneIn(target));
    if (linked)
        EXPECT_EQ(ReadBytes(elsewhere), before) << "the old file was written into";
    else
        ADD_FAILURE() << "hard links are not available here: error " << ::GetLastError();
    EXPECT_EQ(Entries(folder.path()), linked ? 2u : 1u);
}

TEST(PfxFileOnWindows, FailuresAreToldAndLeaveNothingBehind)
{
    ScratchFolder folder;
    const std::string bytes = BinaryBytes();

    // The place is a folder: the file cannot take it, and the folder stays.
    const fs::path taken = folder.path() / "taken.pfx";
    fs::create_directory(taken);
    fs::path inside = taken / "keep.txt";
    WriteBytes(inside, "kept");
    PfxSaveResult r = SavePfxFile(Utf8(taken), Base64(bytes));
    EXPECT_FALSE(r.Saved);
    EXPECT_FALSE(r.Error.empty());
    EXPECT_TRUE(fs::is_directory(taken));
    EXPECT_EQ(ReadBytes(inside), "kept");

    // A folder that does not exist.
    r = SavePfxFile(Utf8(folder.path() / "missing" / "mine.pfx"), Base64(bytes));
    EXPECT_FALSE(r.Saved);
    EXPECT_FALSE(r.Error.empty());

    // Text that is not the certificate writes nothing at all.
    r = SavePfxFile(Utf8(folder.path() / "bad.pfx"), "TWFu!TWFu");
    EXPECT_FALSE(r.Saved);
    EXPECT_FALSE(r.Error.empty());

    // Only what the test itself made is there: no file, no temporary file.
    EXPECT_EQ(Entries(folder.path()), 1u);
}

}  // namespace
