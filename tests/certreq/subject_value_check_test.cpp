// Subject values are held to what their string type carries before the token
// makes a key: a value the service sent that a request cannot carry stops the
// download with a message naming it, and the token is left untouched.
#include "certreq/SubjectValueCheck.h"

#include <gtest/gtest.h>

#include "session/EnrolmentSession.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/SoftHsmToken.h"
#include "tests/token/TokenTestKit.h"
#include "token/DownloadSteps.h"
#include "token/KeyGeneration.h"

using namespace tokentest;

namespace {

TEST(SubjectValueCheck, EachValueIsHeldToItsCharacterSet)
{
    const struct {
        const char* field;
        std::string value;
        bool fits;
    } cases[] = {
        {"CN", "ASHA RAO", true},
        {"CN", "D'SOUZA (JR.), A/B-C: X=Y?", true},  // every PrintableString punctuation mark
        {"CN", "", true},
        {"O", "R&D LTD", false},
        {"O", "ACME_CORP", false},
        {"CN", "JOHN\x7F", false},  // what a lenient reader made of "&foo;"
        {"CN", "JOS\xC3\xA9", false},  // UTF-8: not a PrintableString
        {"CN", "JO\xC0\xAFN", false},  // overlong UTF-8
        {"ST", "KAR\tNATAKA", false},
        {"postalCode", std::string("5600\0" "01", 7), false},
        {"C", "IN", true},
        {"C", "I*", false},
        {"2.5.4.12", "q1w2+/e3==", true},  // Base64 of a hash
        {"2.5.4.5", "ab#cd", false},
        {"emailAddress", "asha_rao+in@example.in", true},  // an address needs "@" and "_"
        {"emailAddress", "asha@exa\xC3\xA9mple.in", false},
        {"emailAddress", "asha@example.in\r\n", false},
        {"1.3.6.1.4.1.57301.4.1", "eToken_5110 #2", true},  // the token's own identifiers
        {"1.3.6.1.4.1.57301.4.2", "0A1B\x01", false},
        {"2.5.4.99", "a@b", false},  // an attribute not listed is held to the strict set
    };
    for (const auto& c : cases) {
        const auto problem = SubjectValueProblem({{"CN", "FINE"}, {c.field, c.value}});
        EXPECT_EQ(!problem, c.fits) << c.field << " " << c.value;
    }

    // The message names the first value that does not fit, and only that.
    const auto message = SubjectValueProblem({{"CN", "OK"}, {"O", "R&D"}, {"ST", "\x7F"}});
    ASSERT_TRUE(message);
    EXPECT_NE(message->find("organisation sent by the service"), std::string::npos) << *message;
    EXPECT_EQ(message->find("R&D"), std::string::npos);
    const auto token = SubjectValueProblem({{"1.3.6.1.4.1.57301.4.1", "\xFF"}});
    ASSERT_TRUE(token);
    EXPECT_NE(token->find("the token reports a model"), std::string::npos) << *token;
}

TEST(SubjectValueCheck, ValueTheRequestCannotCarryStopsBeforeTheKeyIsMade)
{
    ClearLog();
    ResetSession();
    ScriptedUi ui;
    SoftHsmToken token;
    int downloads = 0;
    SetDownloadSteps({[&downloads]() -> std::optional<std::string> {
                          ++downloads;
                          return std::nullopt;
                      },
                      [] { return std::string("Success"); }});
    Session().ModulePath = Wide(SoftHsmToken::ModulePath());
    Session().CsrFields.CommonName = "ASHA RAO";
    Session().CsrFields.Organization = "JOHN\x7F";
    Session().CsrFields.CountryCode = "IN";

    SlotList slots;
    EXPECT_FALSE(RunKeyGeneration(slots, L"123456"));
    SetDownloadSteps({});

    EXPECT_TRUE(Session().TokenLoginOk);  // the password was right: no retry prompt
    EXPECT_FALSE(Session().KeyPairGenerated);
    EXPECT_NE(KeyGenerationAbortMessage().find("organisation sent by the service"), std::string::npos)
        << KeyGenerationAbortMessage();
    EXPECT_EQ(downloads, 0);
    EXPECT_TRUE(token.Objects().empty());
    EXPECT_EQ(LogText().find("Generate Key Pair"), std::string::npos);
}

}  // namespace
