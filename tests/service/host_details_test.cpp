// What the download request says about this computer.
#include "service/HostDetails.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <gtest/gtest.h>

#include "session/UiPort.h"
#include "platform/LocalAddress.h"
#include "platform/OsVersion.h"

namespace {

TEST(HostDetails, OsDescriptionForm)
{
    // The description is the OS name, a tilde, then major.minor. Zero versions still print as 0.0.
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

    // PRETTY_NAME is used when present, then NAME. Text with neither gives an empty name.
    EXPECT_EQ(ParseOsReleaseName("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"),
              "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(ParseOsReleaseName("ID=alpine\nNAME=Alpine\n"), "Alpine");
    EXPECT_EQ(ParseOsReleaseName("ID=x\n"), "");

    // On the machine running the test only the form is checked: exactly one tilde, followed
    // somewhere by a dot.
    const std::string here = GetHostOsDescription();
    const auto tilde = here.find('~');
    ASSERT_NE(tilde, std::string::npos);
    EXPECT_EQ(here.find('~', tilde + 1), std::string::npos);
    EXPECT_NE(here.find('.', tilde), std::string::npos);
}

TEST(HostDetails, WindowsNamesByVersion)
{
    // Names exist only for 10.x, 6.1 to 6.3, 5.1 and 5.2. Other 5.x and 6.x pairs leave the name
    // empty after "Windows ". Majors other than 5, 6 and 10, such as 0, 4 and 11, give "Windows
    // Vista".
    const struct {
        int major;
        int minor;
        const char* text;
    } cases[] = {{10, 0, "Windows 10~10.0"}, {10, 3, "Windows 10~10.3"}, {6, 1, "Windows 7~6.1"},
                 {6, 2, "Windows 8~6.2"},    {6, 3, "Windows 8.1~6.3"},  {6, 0, "Windows ~6.0"},
                 {6, 4, "Windows ~6.4"},     {5, 1, "Windows XP~5.1"},   {5, 2, "Windows XP SP2~5.2"},
                 {5, 0, "Windows ~5.0"},     {0, 0, "Windows Vista~0.0"}, {11, 0, "Windows Vista~11.0"},
                 {4, 10, "Windows Vista~4.10"}};
    for (const auto& c : cases)
        EXPECT_EQ(FormatHostOsDescription(WindowsSystemName(c.major, c.minor), c.major, c.minor), c.text)
            << c.major << "." << c.minor;
}

// Records every shown message and answers no to every question, so tests can assert exactly which
// messages an address lookup produced.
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
    // The recording UI is installed only around the call and reset to null afterwards.
    SetUi(&ui);
    const std::string address = GetLocalIpAddress();
    SetUi(nullptr);
    // Either outcome is accepted: empty text with exactly the one failure message, or a dotted
    // IPv4 that inet_pton accepts with no message shown.
    if (address.empty()) {
        // A machine whose host name does not resolve.
        EXPECT_EQ(ui.messages, std::vector<std::string> {"Failed to get the host information."});
    } else {
        in_addr parsed {};
        EXPECT_EQ(inet_pton(AF_INET, address.c_str(), &parsed), 1) << address;
        EXPECT_TRUE(ui.messages.empty());
    }
}

// The host name of a usual Linux machine maps to a loopback address, which
// tells the service nothing; the machine's own address is sent instead.
TEST(HostDetails, LocalAddressIsARealAddressWhereThereIsOne)
{
    using Names = std::optional<std::vector<std::string>>;
    using List = std::vector<std::string>;
    const List eleven = {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5", "10.0.0.6",
                         "10.0.0.7", "10.0.0.8", "10.0.0.9", "10.0.0.10", "10.0.0.11"};
    const struct {
        const char* name;
        Names hostName;
        List interfaces;
        std::string sent;
    } cases[] = {
        {"host name gives a real address", List {"10.0.0.5"}, List {"192.0.2.2"}, "10.0.0.5"},
        {"the last of the first ten", eleven, List {"192.0.2.2"}, "10.0.0.10"},
        {"Debian's 127.0.1.1", List {"127.0.1.1"}, List {"127.0.0.1", "192.0.2.2", "198.51.100.4"}, "192.0.2.2"},
        {"last listed is loopback", List {"10.0.0.5", "127.0.0.1"}, List {"127.0.0.1", "192.0.2.2"}, "192.0.2.2"},
        {"host name unresolvable", std::nullopt, List {"127.0.0.1", "192.0.2.2"}, "192.0.2.2"},
        {"nothing but loopback", List {"127.0.1.1"}, List {"127.0.0.1"}, "127.0.1.1"},
    };
    RecordingUi ui;
    SetUi(&ui);
    for (const auto& c : cases) {
        // Both lambdas capture the current case by reference, which stays valid for the iteration
        // in which they are called.
        SetAddressLookup({[&c] { return c.hostName; }, [&c] { return c.interfaces; }});
        EXPECT_EQ(GetLocalIpAddress(), c.sent) << c.name;
    }
    EXPECT_TRUE(ui.messages.empty());

    // No address at all: the message and empty text.
    SetAddressLookup({[] { return Names(); }, [] { return List {"127.0.0.1"}; }});
    EXPECT_EQ(GetLocalIpAddress(), "");
    EXPECT_EQ(ui.messages, std::vector<std::string> {"Failed to get the host information."});
    SetAddressLookup({});
    SetUi(nullptr);

    // This machine: a real address whenever it has a non-loopback interface.
    bool hasRealInterface = false;
    // Only the host-name lookup is replaced. The empty interface function leaves the real
    // interface listing in use, so the result reflects this machine.
    SetAddressLookup({[] { return Names(List {"127.0.1.1"}); }, {}});
    const std::optional<std::string> here = LocalIpv4Address();
    SetAddressLookup({});
    ifaddrs* list = nullptr;
    ASSERT_EQ(getifaddrs(&list), 0);
    // Scans for any IPv4 interface whose top octet, taken after converting to host order, is not
    // 127.
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (entry->ifa_addr && entry->ifa_addr->sa_family == AF_INET &&
            (ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr) >> 24) != 127)
            hasRealInterface = true;
    }
    freeifaddrs(list);
    ASSERT_TRUE(here);
    // The chosen address must be loopback exactly when no such interface exists.
    EXPECT_EQ(IsLoopbackIpv4(*here), !hasRealInterface) << *here;
}

}  // namespace
