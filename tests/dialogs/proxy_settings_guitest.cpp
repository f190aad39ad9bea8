// The proxy dialog's checks and what a save stores, and the connection test.
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include "dialogs/ConnectionTest.h"
#include "dialogs/QuilletProxydlg.h"
#include "platform/NetworkState.h"
#include "service/ProxySettings.h"
#include "tests/support/ScriptedUi.h"

namespace {

// The expected texts are compared verbatim, so they must match the dialogs' messages character for
// character.
const std::string kInvalid = "You are not enterd valid IP Address or Port Number.";
const std::string kSaved = "Settings saved successfully";
const std::string kNoConnection = "Please check your internet connection or add proxy setting if applicable.";

// Saves write to TheProxySettings, which outlives every dialog, so it is reset before and after
// each test to keep tests from seeing each other's values.
struct ProxyDialogFixture : ::testing::Test {
    ScriptedUi ui;
    void SetUp() override { TheProxySettings() = {}; }
    void TearDown() override { TheProxySettings() = {}; }

    static QLineEdit* field(QDialog& d, const char* name) { return d.findChild<QLineEdit*>(name); }
    // The user name and password default to empty, so a save with blank credentials can be shown
    // to replace stored ones.
    static void fill(QDialog& d, const char* address, const char* port, const char* user = "",
                     const char* password = "")
    {
        field(d, "proxyAddress")->setText(address);
        field(d, "proxyPort")->setText(port);
        field(d, "proxyUserName")->setText(user);
        field(d, "proxyPassword")->setText(password);
    }
    static void save(QDialog& d) { d.findChild<QPushButton*>("saveButton")->click(); }
};

}  // namespace

// The cases show that exactly four numbers are needed, each at most 255. Empty places beside dots
// are allowed, as in "1..2.3.4", but "..." is not. Twenty leading zeros still pass, while a
// twenty-digit value fails. Any letter, space or minus sign rejects the address.
TEST(ProxyAddress, DottedIpv4Only)
{
    struct Case {
        const char* address;
        bool valid;
    };
    const Case cases[] = {
        {"10.0.0.1", true},        {"255.255.255.255", true}, {"0255.1.1.1", true},
        {"1..2.3.4", true},        {"1.2.3.4.", true},        {".1.2.3.4", true},
        {"256.1.1.1", false},      {"1.2.3", false},          {"1.2.3.4.5", false},
        {"", false},               {"...", false},            {"proxy.example", false},
        {"1.2.3.4a", false},       {" 1.2.3.4", false},       {"1.2.-3.4", false},
        {"99999999999999999999.1.1.1", false},               {"00000000000000000001.1.1.1", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsValidProxyAddress(c.address), c.valid) << c.address;
}

// Leading spaces and a plus sign are skipped, and text after the digits is ignored ("8080abc"
// gives 8080). Values up to 65535 are kept, 0 and -1 included. 65536, an overflowing number, or no
// digits at all give nullopt.
TEST(ProxyPort, LeadingDecimalIntegerWithinTheTcpRange)
{
    struct Case {
        const char* text;
        std::optional<int> port;
    };
    const Case cases[] = {
        {"8080", 8080}, {" 3128", 3128}, {"8080abc", 8080}, {"+81", 81},   {"0", 0},
        {"-1", -1},     {"65535", 65535}, {"65536", std::nullopt},         {"abc", std::nullopt},
        {"", std::nullopt}, {"99999999999999999999", std::nullopt},         {"-", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseProxyPort(c.text), c.port) << c.text;
}

// A save shows the saved message with no icon and stores host, port, user name and password
// together, without closing the dialog.
TEST_F(ProxyDialogFixture, SaveStoresAllFourValuesAndKeepsTheDialogOpen)
{
    CQuilletProxydlg dialog;
    dialog.show();
    fill(dialog, "10.0.0.1", "8080", "alice", "s3cret");
    save(dialog);
    EXPECT_EQ(ui.Messages(), (std::vector<ScriptedUi::Message>{{kSaved, MessageIcon::None}}));
    const ProxySettings& s = TheProxySettings();
    EXPECT_EQ(s.Host, "10.0.0.1");
    EXPECT_EQ(s.Port, 8080);
    EXPECT_EQ(s.UserName, "alice");
    EXPECT_EQ(s.Password, "s3cret");
    EXPECT_TRUE(dialog.isVisible());

    // A second save replaces everything, empty user and password included.
    fill(dialog, "10.0.0.2", "0");
    save(dialog);
    EXPECT_EQ(TheProxySettings().Host, "10.0.0.2");
    EXPECT_EQ(TheProxySettings().Port, 0);
    EXPECT_EQ(TheProxySettings().UserName, "");
    EXPECT_EQ(TheProxySettings().Password, "");
}

TEST_F(ProxyDialogFixture, InvalidInputStoresNothing)
{
    // The braces fill Host, Port, UserName and Password in that order; each bad save below must
    // leave these values in place.
    TheProxySettings() = {"10.9.9.9", 3128, "kept", "kept"};
    CQuilletProxydlg dialog;
    // "70000" fails only the port range and "" fails both checks; each pair gets the same single
    // message with the error icon.
    for (auto [address, port] : {std::pair{"proxy.example", "8080"}, {"256.1.1.1", "8080"}, {"1.2.3", "8080"},
                                 {"", "8080"}, {"10.0.0.1", "abc"}, {"10.0.0.1", ""}, {"10.0.0.1", "70000"}}) {
        SCOPED_TRACE(std::string(address) + " " + port);
        ui.Clear();
        fill(dialog, address, port, "user", "pw");
        save(dialog);
        EXPECT_EQ(ui.Messages(), (std::vector<ScriptedUi::Message>{{kInvalid, MessageIcon::Error}}));
        EXPECT_EQ(TheProxySettings().Host, "10.9.9.9");
        EXPECT_EQ(TheProxySettings().Port, 3128);
        EXPECT_EQ(TheProxySettings().UserName, "kept");
    }
}

TEST_F(ProxyDialogFixture, OpensEmptyHidesThePasswordAndReturnClosesWithoutSaving)
{
    {
        // The block destroys the first dialog before the second is built. The second then opening
        // with empty fields shows that stored settings are not read back into it.
        CQuilletProxydlg first;
        fill(first, "10.0.0.1", "8080", "alice", "s3cret");
        save(first);
    }
    CQuilletProxydlg again;
    for (const char* name : {"proxyAddress", "proxyPort", "proxyUserName", "proxyPassword"})
        EXPECT_TRUE(field(again, name)->text().isEmpty()) << name;
    EXPECT_EQ(field(again, "proxyPassword")->echoMode(), QLineEdit::Password);

    again.show();
    fill(again, "10.0.0.7", "1", "bob", "x");
    // Return in the port field closes the dialog without a save, so the settings still hold the
    // first dialog's values.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(field(again, "proxyPort"), &press);
    EXPECT_FALSE(again.isVisible());
    EXPECT_EQ(TheProxySettings().Host, "10.0.0.1");
    EXPECT_EQ(TheProxySettings().UserName, "alice");
}

TEST(ConnectionTest, AnswersFromTheSystemsViewOfTheNetwork)
{
    ScriptedUi ui;
    const std::pair<int, std::string> cases[] = {{InternetConnected, "Internet Connection is active"},
                                                 {InternetLocalOnly, "Internet Connection is active"},
                                                 {InternetDisconnected, kNoConnection},
                                                 {InternetQueryFailed, kNoConnection}};
    // Connected and local-only both report an active connection, while disconnected and a failed
    // query both give the no-connection text. Passing nullopt afterwards restores the real query
    // for later code.
    for (const auto& [state, text] : cases) {
        ui.Clear();
        ForceInternetStateForTesting(state);
        RunConnectionTest();
        EXPECT_EQ(ui.Messages(), (std::vector<ScriptedUi::Message>{{text, MessageIcon::None}})) << state;
    }
    ForceInternetStateForTesting(std::nullopt);

    // The real query answers at once with one of the four states.
    const int real = QueryInternetState();
    EXPECT_GE(real, InternetConnected);
    EXPECT_LE(real, InternetQueryFailed);
}
