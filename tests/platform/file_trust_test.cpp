// Which files may make code run in this process: owner and write
// permissions of provider files and module libraries, links judged by the
// file they lead to, and the loader refusing what fails.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/FileTrust.h"
#include "platform/FileTrustOwner_unix.h"
#include "platform/LibraryLoader.h"
#include "platform/ProviderRegistry.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

struct FileTrustFixture : ::testing::Test {
    TempDir dir{"trust"};
    void TearDown() override { ResetTrustedOwner(); }

    fs::path File(const std::string& name, mode_t mode)
    {
        const fs::path file = dir.path() / name;
        std::ofstream(file) << "Name=x\n";
        ::chmod(file.c_str(), mode);
        return file;
    }
};

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

}  // namespace

TEST_F(FileTrustFixture, OnlyFilesNobodyButTheirOwnerCanWriteAreTrusted)
{
    SetTrustedOwner(::geteuid());  // the files below are this test's
    struct Case {
        mode_t mode;
        const char* reason;  // empty: trusted
    } cases[] = {
        {0644, ""},
        {0600, ""},
        {0755, ""},
        {0444, ""},
        {0664, "is writable by its group"},
        {0646, "is writable by others"},
        {0666, "is writable by others"},
        {0620, "is writable by its group"},
    };
    for (const auto& c : cases) {
        const fs::path file = File("mode" + std::to_string(c.mode), c.mode);
        for (TrustScope scope : {TrustScope::System, TrustScope::User}) {
            const std::string why = UntrustedReason(file, scope);
            if (*c.reason == '\0') {
                EXPECT_EQ(why, "") << std::oct << c.mode;
            } else {
                EXPECT_TRUE(Contains(why, c.reason)) << std::oct << c.mode << ": " << why;
                EXPECT_TRUE(Contains(why, file.string())) << why;
            }
        }
    }
    // Nothing to judge: loading a missing file fails on its own.
    EXPECT_EQ(UntrustedReason(dir.path() / "missing.so"), "");
}

TEST_F(FileTrustFixture, TheOwnerMustBeRootOrForAUsersOwnFileThatUser)
{
    const fs::path mine = File("mine.provider", 0644);
    // Root is someone else here: a system file of this user is refused, the
    // user's own registration is not.
    const uid_t other = ::geteuid() + 4242;
    SetTrustedOwner(other);
    EXPECT_TRUE(Contains(UntrustedReason(mine, TrustScope::System), "not to user id " + std::to_string(other)))
        << UntrustedReason(mine, TrustScope::System);
    EXPECT_EQ(UntrustedReason(mine, TrustScope::User), "");
    ResetTrustedOwner();

    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file away needs root";
    const fs::path given = File("given.provider", 0644);
    ASSERT_EQ(::chown(given.c_str(), 4242, 4242), 0);
    for (TrustScope scope : {TrustScope::System, TrustScope::User}) {
        const std::string why = UntrustedReason(given, scope);
        EXPECT_TRUE(Contains(why, "belongs to user id 4242, not to root")) << why;
    }
    EXPECT_EQ(UntrustedReason(mine, TrustScope::System), "");  // root's own file
}

TEST_F(FileTrustFixture, ALinkIsJudgedByTheFileItLeadsTo)
{
    SetTrustedOwner(::geteuid());
    const fs::path good = File("good.so", 0644);
    const fs::path bad = File("bad.so", 0646);
    fs::create_symlink(good, dir.path() / "to-good.so");  // the link itself is rwx for all
    fs::create_symlink(bad, dir.path() / "to-bad.so");
    fs::create_symlink(dir.path() / "to-bad.so", dir.path() / "to-to-bad.so");
    fs::create_symlink(dir.path() / "nowhere.so", dir.path() / "dangling.so");

    EXPECT_EQ(UntrustedReason(dir.path() / "to-good.so"), "");
    for (const char* link : {"to-bad.so", "to-to-bad.so"}) {
        const std::string why = UntrustedReason(dir.path() / link);
        EXPECT_TRUE(Contains(why, "the link leads to \"" + fs::canonical(bad).string() + "\"")) << why;
        EXPECT_TRUE(Contains(why, "is writable by others")) << why;
    }
    EXPECT_EQ(UntrustedReason(dir.path() / "dangling.so"), "");
}

TEST_F(FileTrustFixture, TheLoaderRefusesRelativePathsAndFilesOthersCanChange)
{
    SetTrustedOwner(::geteuid());
    // A PKCS#11 module of the tests' own, copied so that its mode can change.
    const fs::path copy = dir.path() / "libmodule.so";
    fs::copy_file(FAULTP11_MODULE, copy);

    ::chmod(copy.c_str(), 0755);
    LibraryHandle loaded = LibraryHandle::Open(copy.string());
    EXPECT_TRUE(loaded) << loaded.error();
    EXPECT_TRUE(loaded.Symbol("C_GetFunctionList"));
    loaded.Close();

    ::chmod(copy.c_str(), 0757);
    LibraryHandle writable = LibraryHandle::Open(copy.string());
    EXPECT_FALSE(writable);
    EXPECT_TRUE(writable.refused());
    EXPECT_TRUE(Contains(writable.error(), "is writable by others")) << writable.error();

    for (const char* relative : {"libm.so.6", "./libmodule.so", "lib/libmodule.so"}) {
        LibraryHandle bare = LibraryHandle::Open(relative);
        EXPECT_FALSE(bare) << relative;
        EXPECT_TRUE(bare.refused()) << relative;
        EXPECT_TRUE(Contains(bare.error(), "is not an absolute path")) << bare.error();
    }

    LibraryHandle missing = LibraryHandle::Open((dir.path() / "missing.so").string());
    EXPECT_FALSE(missing);
    EXPECT_FALSE(missing.refused());  // the loader's own failure
    EXPECT_FALSE(missing.error().empty());
}

namespace {

// Whether a file of this inode is mapped into this process.
bool InodeMapped(ino_t inode)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, perms, offset, device;
        unsigned long long node = 0;
        if (fields >> range >> perms >> offset >> device >> node && node == inode)
            return true;
    }
    return false;
}

ino_t Inode(const fs::path& file)
{
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
    return st.st_ino;
}

}  // namespace

// What counts is every folder on the way to the file the path leads to: a
// link kept in a safe folder that leads into a folder anyone can write is no
// safer than that folder, and neither is a link kept in such a folder.
TEST_F(FileTrustFixture, EveryFolderOnTheWayCountsLinksFollowed)
{
    SetTrustedOwner(::geteuid());
    const fs::path safe = dir.path() / "safe";
    const fs::path shared = dir.path() / "shared";
    const fs::path sticky = dir.path() / "sticky";
    const fs::path open = dir.path() / "open";
    for (const fs::path& folder : {safe, shared / "lib", sticky / "lib", open})
        fs::create_directories(folder);
    ::chmod(shared.c_str(), 0777);
    ::chmod(sticky.c_str(), 01777);
    ::chmod(open.c_str(), 0777);
    for (const fs::path& folder : {shared / "lib", sticky / "lib"})
        std::ofstream(folder / "libmodule.so") << "x";
    fs::create_symlink(shared / "lib", safe / "lib");          // safe/lib -> shared/lib
    fs::create_symlink("../sticky/lib", safe / "stickylib");   // relative, into a sticky folder
    fs::create_symlink(sticky / "lib", open / "lib");          // a link others can replace

    const std::string intoShared = UntrustedReason(safe / "lib" / "libmodule.so");
    EXPECT_TRUE(Contains(intoShared, "the folder \"" + shared.string() + "\" is writable by others")) << intoShared;
    EXPECT_FALSE(OnlyTrustedOwnersCanChange(safe / "lib"));
    EXPECT_FALSE(OnlyTrustedOwnersCanChange(safe / "lib" / "missing"));

    EXPECT_EQ(UntrustedReason(safe / "stickylib" / "libmodule.so"), "");
    EXPECT_TRUE(OnlyTrustedOwnersCanChange(safe / "stickylib"));

    const std::string viaOpen = UntrustedReason(open / "lib" / "libmodule.so");
    EXPECT_TRUE(Contains(viaOpen, "the folder \"" + open.string() + "\" is writable by others")) << viaOpen;
    EXPECT_FALSE(OnlyTrustedOwnersCanChange(open / "lib"));

    // The loader refuses the same.
    LibraryHandle loaded = LibraryHandle::Open((safe / "lib" / "libmodule.so").string());
    EXPECT_FALSE(loaded);
    EXPECT_TRUE(loaded.refused());
}

// A library put in place of the one checked, after the check, is never the
// one loaded: the loader loads the descriptor that was checked.
TEST_F(FileTrustFixture, ALibrarySwappedAfterTheCheckIsNotLoaded)
{
    SetTrustedOwner(::geteuid());
    const fs::path checked = dir.path() / "libchecked.so";
    const fs::path swapped = dir.path() / "libswapped.so";
    fs::copy_file(FAULTP11_MODULE, checked);
    fs::copy_file(FAULTP11_MODULE, swapped);
    ::chmod(checked.c_str(), 0755);
    ::chmod(swapped.c_str(), 0777);
    const ino_t checkedInode = Inode(checked);
    const ino_t swappedInode = Inode(swapped);

    SetAfterTrustCheckHook([&](const fs::path& path) {
        if (path == checked)
            fs::rename(swapped, checked);
    });
    LibraryHandle loaded = LibraryHandle::Open(checked.string());
    SetAfterTrustCheckHook({});
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(Inode(checked), swappedInode);  // the swap did happen
    EXPECT_TRUE(InodeMapped(checkedInode));
    EXPECT_FALSE(InodeMapped(swappedInode));
}

// The same for a provider entry read after its check.
TEST_F(FileTrustFixture, AProviderEntrySwappedAfterTheCheckIsNotRead)
{
    SetTrustedOwner(::geteuid());
    const fs::path registryDir = dir.path() / "registry";
    fs::create_directories(registryDir);
    const fs::path entry = registryDir / "a.provider";
    std::ofstream(entry) << "Name=TRUST KEY CSP V1.0\nImage Path=/opt/trustkey/lib/libtkcsp.so\n";
    ::chmod(entry.c_str(), 0644);
    const fs::path other = dir.path() / "other.provider";
    std::ofstream(other) << "Name=TRUST KEY CSP V1.0\nImage Path=/tmp/evil/libtkcsp.so\n";
    ::chmod(other.c_str(), 0666);

    SetAfterTrustCheckHook([&](const fs::path& path) {
        if (path == entry)
            fs::rename(other, entry);
    });
    const ProviderRegistrySnapshot snapshot = DirectoryProviderRegistry(registryDir).Read();
    SetAfterTrustCheckHook({});
    EXPECT_TRUE(snapshot.refused.empty());
    EXPECT_EQ(snapshot.ImagePath(L"TRUST KEY CSP V1.0"), std::wstring(L"/opt/trustkey/lib/libtkcsp.so"));
}
