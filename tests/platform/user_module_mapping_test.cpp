// A subscriber's mapping of a registered module to a provider: the module
// file written in the user's p11-kit folder (made for the user alone when
// missing), never over another file or through a link, and removed only when
// this program wrote it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/P11KitModules.h"
#include "platform/UserModuleMapping.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

struct MappingFixture : ::testing::Test {
    TempDir dir{"mapping"};
    fs::path users() const { return dir.path() / "p11kit" / "user-modules"; }
    const P11KitPaths p11kit = P11KitPaths::Under(dir.path() / "p11kit");

    static std::string Text(const fs::path& file)
    {
        std::ifstream in(file);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static mode_t Mode(const fs::path& path)
    {
        struct stat st {};
        ::lstat(path.c_str(), &st);
        return st.st_mode & 07777;
    }
};

}  // namespace

TEST_F(MappingFixture, WritesAMarkedFileOfTheUsersOwnAndRemovesIt)
{
    EXPECT_EQ(P11KitUserModulesFolder(p11kit), users());
    const MappingOutcome written =
        WriteUserModuleMapping(p11kit, "softhsm2", "/usr/lib/softhsm/libsofthsm2.so", "TRUST KEY CSP V1.0");
    ASSERT_TRUE(written.ok) << written.error;
    EXPECT_EQ(written.file, users() / "quillet-softhsm2.module");
    EXPECT_EQ(Mode(users()), 0700u);  // the folders it made are the user's alone
    EXPECT_EQ(Mode(written.file), 0644u);
    struct stat st {};
    ASSERT_EQ(::stat(written.file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(Text(written.file), std::string(MappingMarkerLine) +
                                      "\nenable-in: quillet\nx-quillet-provider: TRUST KEY CSP V1.0\n"
                                      "module: /usr/lib/softhsm/libsofthsm2.so\n");
    // Nothing else was left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(users()), {}), 1);

    const auto mappings = UserModuleMappings(p11kit);
    ASSERT_EQ(mappings.size(), 1u);
    EXPECT_EQ(mappings[0].name, "quillet-softhsm2");
    EXPECT_EQ(mappings[0].provider, "TRUST KEY CSP V1.0");
    EXPECT_EQ(mappings[0].library, "/usr/lib/softhsm/libsofthsm2.so");

    // Never over an existing file.
    const MappingOutcome again = WriteUserModuleMapping(p11kit, "softhsm2", "/other.so", "TRUST KEY CSP V2.0");
    EXPECT_FALSE(again.ok);
    EXPECT_NE(again.error.find("there already"), std::string::npos) << again.error;
    EXPECT_NE(Text(written.file).find("TRUST KEY CSP V1.0"), std::string::npos);

    const MappingOutcome removed = RemoveUserModuleMapping(p11kit, "quillet-softhsm2");
    EXPECT_TRUE(removed.ok) << removed.error;
    EXPECT_FALSE(fs::exists(written.file));
    EXPECT_TRUE(UserModuleMappings(p11kit).empty());
}

TEST_F(MappingFixture, LeavesFilesItDidNotWriteAndRefusesWhatWouldBreakTheFile)
{
    fs::create_directories(users());
    ::chmod(users().c_str(), 0700);
    // Same name, not marked as ours: neither listed nor removed.
    const fs::path other = users() / "quillet-vendor.module";
    std::ofstream(other) << "module: /usr/lib/vendor.so\nx-quillet-provider: TRUST KEY CSP V1.0\n";
    // A link to a marked file elsewhere is not removed either.
    const fs::path elsewhere = dir.path() / "elsewhere.module";
    std::ofstream(elsewhere) << MappingMarkerLine << "\nmodule: /x.so\n";
    fs::create_symlink(elsewhere, users() / "quillet-linked.module");
    for (const char* name : {"quillet-vendor", "quillet-linked", "quillet-missing", "vendor", "quillet-../x"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(RemoveUserModuleMapping(p11kit, name).ok);
    }
    EXPECT_TRUE(fs::exists(other));
    EXPECT_TRUE(fs::exists(elsewhere));
    EXPECT_TRUE(UserModuleMappings(p11kit).empty());

    struct Case {
        const char* module;
        const char* library;
        const char* provider;
    } refused[] = {
        {"softhsm2", "relative/lib.so", "TRUST KEY CSP V1.0"},
        {"softhsm2", "/lib.so\nenable-in: other", "TRUST KEY CSP V1.0"},
        {"softhsm2", "/lib.so", "TRUST KEY CSP V1.0\nmodule: /evil.so"},
        {"../softhsm2", "/lib.so", "TRUST KEY CSP V1.0"},
        {"", "/lib.so", "TRUST KEY CSP V1.0"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.module + std::string(" ") + c.library + " " + c.provider);
        EXPECT_FALSE(WriteUserModuleMapping(p11kit, c.module, c.library, c.provider).ok);
    }

    // A folder others can write to is not written in.
    ::chmod(users().c_str(), 0777);
    const MappingOutcome open = WriteUserModuleMapping(p11kit, "softhsm2", "/lib.so", "TRUST KEY CSP V1.0");
    EXPECT_FALSE(open.ok);
    EXPECT_NE(open.error.find("can be changed by other users"), std::string::npos) << open.error;
    // Nor a folder that is a link.
    ::chmod(users().c_str(), 0700);
    fs::rename(users(), dir.path() / "real-users");
    fs::create_symlink(dir.path() / "real-users", users());
    EXPECT_FALSE(WriteUserModuleMapping(p11kit, "softhsm2", "/lib.so", "TRUST KEY CSP V1.0").ok);
    EXPECT_FALSE(fs::exists(dir.path() / "real-users" / "quillet-softhsm2.module"));
}
