// `quillet --check-tokens` end to end: the real program, run in a private
// mount namespace whose p11-kit module folder (and provider registry, when
// this machine has one) is a fresh tmpfs, so that only the test's module
// files are seen and nothing on the machine is touched.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/SoftHsmToken.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

std::string Quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace

TEST(CheckTokensCommand, PrintsWhyEachRegisteredModuleIsOrIsNotListed)
{
    const char* binaryDir = std::getenv("QUILLET_BINARY_DIR");
    ASSERT_TRUE(binaryDir);
    const fs::path program = fs::path(binaryDir) / "app" / "quillet";
    ASSERT_TRUE(fs::exists(program));
    const fs::path modules = "/usr/share/p11-kit/modules";  // p11-kit's package module folder
    if (!fs::is_directory(modules) || RunProgram({"unshare", "-m", "true"}) != 0)
        GTEST_SKIP() << "needs " << modules << " and a private mount namespace (unshare -m)";

    SoftHsmToken token;
    TempDir home("home");
    const fs::path text = home.path() / "libtext.so";
    std::ofstream(text) << "not a library\n";

    std::string script = "set -e\n";
    // Everything p11-kit and the registry would read is hidden under tmpfs.
    for (const char* dir : {"/usr/share/p11-kit/modules", "/etc/pkcs11", "/etc/quillet"})
        script += std::string("if [ -d ") + dir + " ]; then mount -t tmpfs quillet-test " + dir + "; fi\n";
    script += "printf 'module: %s\\nx-quillet-provider: TRUST KEY CSP V1.0\\n' " + Quote(SoftHsmToken::ModulePath()) +
              " > /usr/share/p11-kit/modules/trustkey.module\n";
    script += "printf 'module: %s\\n' " + Quote(FAULTP11_MODULE) + " > /usr/share/p11-kit/modules/other.module\n";
    script += "printf 'module: %s\\nx-quillet-provider: eToken Base Cryptographic Provider\\n' " +
              Quote(text.string()) + " > /usr/share/p11-kit/modules/broken.module\n";
    // The user's own p11-kit configuration lives below HOME.
    script += "HOME=" + Quote(home.path().string()) + " exec " + Quote(program.string()) + " --check-tokens\n";

    const fs::path output = home.path() / "report.txt";
    ASSERT_EQ(RunProgram({"unshare", "-m", "sh", "-c", script}, output), 0);
    std::ifstream in(output);
    const std::string report((std::istreambuf_iterator<char>(in)), {});
    SCOPED_TRACE(report);

    for (const char* line : {
             "Quillet token check",
             "p11-kit: \"trustkey\"\n    Provider: TRUST KEY CSP V1.0\n",
             "Token: label \"Quillet Test\"",
             "Result: listed as \"TRUST KEY CSP V1.0\"",
             "p11-kit: \"other\"",
             "Result: not listed: not one of the supported providers",
             // p11-kit's files are read without loading anything; the
             // program's own loader says why a module does not load
             "p11-kit: \"broken\"\n    Provider: eToken Base Cryptographic Provider\n",
             "Result: not listed: module does not load: ",
             "libtext.so: file too short",
             "Provider list:\n  TRUST KEY CSP V1.0 -> ",
         })
        EXPECT_NE(report.find(line), std::string::npos) << line;
    EXPECT_EQ(report.find(token.userPin()), std::string::npos);
}
