// What the download request says about this computer.
#include "service/HostDetails.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "session/UiPort.h"
#include "platform/OsVersion.h"

namespace {

TEST(HostDetails, OsDescriptionForm)
{
    EXPECT_EQ(FormatHostOsDescription("Debian GNU/Linux 12 (bookworm)", 6, 1), "Debian GNU/Linux 12 (bookworm)~6.1");
    EXPECT_EQ(FormatHostOsDescription("Linux", 0, 0), "Linux~0.0");

    const struct {
        const char* release;
        int major;
        int minor;
    } releases[] = {{"6.1.0-18-amd64", 6, 1}, {"5.15", 5, 15}, {"6", 6, 0}, {"6.x", 6, 0}, {"", 0, 0}, {"abc", 0, 0}};
    for (const auto& r : releases) {
        int major = -1;
        int minor = -1;
        ParseKernelRelease(r.release, major, minor);
        EXPECT_EQ(major, r.major) << r.release;
        EXPECT_EQ(minor, r.minor) << r.release;
    }

    EXPECT_EQ(ParseOsReleaseName("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"),
              "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(ParseOsReleaseName("ID=alpine\nNAME=Alpine\n"), "Alpine");
    EXPECT_EQ(ParseOsReleaseName("ID=x\n"), "");

    const std::string here = GetHostOsDescription();
    const auto tilde = here.find('~');
    ASSERT_NE(tilde, std::string::npos);
    EXPECT_EQ(here.find('~', tilde + 1), std::string::npos);
    EXPECT_NE(here.find('.', tilde), std::string::npos);
}

class RecordingUi : public UiPort {
public:
    void ShowMessage(const std::string& text, MessageIcon) override { messages.push_back(text); }
    bool AskYesNo(const std::string&) override { return false; }
    std::optional<std::string> AskSaveFileName(const std::string&, const std::string&, const std::string&) override
    {
        return std::nullopt;
    }
    bool OpenUrl(const std::string&) override { return false; }
    std::vector<std::string> messages;
};

TEST(HostDetails, LocalAddressIsDottedIpv4OrExplained)
{
    RecordingUi ui;
    SetUi(&ui);
    const std::string address = GetLocalIpAddress();
    SetUi(nullptr);
    if (address.empty()) {
        // A machine whose host name does not resolve.
        EXPECT_EQ(ui.messages, std::vector<std::string> {"Failed to get the host information."});
    } else {
        in_addr parsed {};
        EXPECT_EQ(inet_pton(AF_INET, address.c_str(), &parsed), 1) << address;
        EXPECT_TRUE(ui.messages.empty());
    }
}

}  // namespace
