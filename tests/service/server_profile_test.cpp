// Server choice, the endpoint rule, the proxy fields and the raw-reply capture.
#include "service/ServerProfile.h"

#include <gtest/gtest.h>

#include "service/DownloadCalls.h"
#include "service/LoginCalls.h"
#include "service/ProxySettings.h"
#include "service/ServiceProxy.h"
#include "tests/service/ServiceFixture.h"
#include "tests/service/WcfReplies.h"

namespace {

using ServerChoice = ServiceTest;

// The path every profile's version-file URL must end in, after the chosen server's base. The tests
// compare against it rather than a spelled-out literal, so they follow QUILLET_VERSION_FILE_NAME.
const std::string VersionFile = std::string("/Quillet/Latest/") + QUILLET_VERSION_FILE_NAME + ".txt";

TEST_F(ServerChoice, PrefixSelectsServerAndIsRemoved)
{
    // Starts with no server chosen, so each SplitServerPrefix call below is what sets the shared
    // profile that the following checks read.
    ResetServiceForTesting();
    const struct {
        const char* typed;
        const char* id;
        std::string base;
    } cases[] = {
        {"#1234567", "1234567", QUILLET_INTERNAL_BASE_URL},
        {"$1234567", "1234567", QUILLET_TEST_BASE_URL},
        {"1234567", "1234567", QUILLET_PRODUCTION_BASE_URL},
        {"#", "", QUILLET_INTERNAL_BASE_URL},
        {"$12$34", "12", QUILLET_TEST_BASE_URL},
        {"##12#", "12", QUILLET_INTERNAL_BASE_URL},
        {"#12345678901234567890123", "12345678901234567890123", QUILLET_INTERNAL_BASE_URL},
        {"x#1", "x#1", QUILLET_PRODUCTION_BASE_URL},
    };
    // Each case both splits the typed text and switches the shared profile. The cases pin four
    // things: a marker counts only as the first character ("x#1" stays whole), the id stops before
    // a later marker ("$12$34" gives "12"), a marker alone leaves an empty id, and long ids pass
    // through uncut.
    for (const auto& c : cases) {
        EXPECT_EQ(SplitServerPrefix(c.typed), c.id) << c.typed;
        const ServerProfile& profile = TheServerProfile();
        EXPECT_EQ(profile.ServiceEndpoint, c.base + "/DownloadCertService/TavrinDWCFService.svc") << c.typed;
        EXPECT_EQ(profile.VersionFileUrl, c.base + VersionFile) << c.typed;
        EXPECT_EQ(profile.UpdateUrl, c.base + "/downloads/Quillet/Quillet.exe") << c.typed;
    }
    // The sixteen characters of "/Quillet/Latest/" and the four of ".txt" make twenty, so this
    // pins the file-name macro at 64 characters.
    EXPECT_EQ(VersionFile.size(), 84u);
    // Empty input yields an empty id; the profile is not checked after this call.
    EXPECT_EQ(SplitServerPrefix(""), "");
}

TEST_F(ServerChoice, FirstCallFixesTheEndpoint)
{
    // The fixture's server_ stands in for the test server and this second responder for
    // production, so the request counts show which endpoint each call reached.
    LoopbackResponder production;
    PointServerAt(ServerKind::Test, server_.baseUrl());
    PointServerAt(ServerKind::Production, production.baseUrl());
    // Clears the endpoint the proxy keeps, so the first call in this test is the one that fixes
    // it.
    TheServiceProxy().ResetEndpointForTesting();
    const std::string ok = LoopbackResponder::Http(wcf::Envelope("ValidateLogin", wcf::Result("", "Success")));
    server_.Respond(ok);
    production.Respond(ok);

    ASSERT_EQ(SplitServerPrefix("$1234567"), "1234567");
    EXPECT_EQ(CallValidateLogin("1234567", "c", "", "s"), "Success");
    // A second login without a prefix: new version-file and update URLs, but
    // the calls keep going to the first endpoint.
    ASSERT_EQ(SplitServerPrefix("1234567"), "1234567");
    EXPECT_EQ(TheServerProfile().VersionFileUrl, production.baseUrl() + VersionFile);
    EXPECT_EQ(CallValidateLogin("1234567", "c", "", "s"), "Success");
    // Both logins reached the test server: the endpoint fixed by the first call outlives the
    // profile's switch to production.
    EXPECT_EQ(server_.Requests().size(), 2u);
    EXPECT_TRUE(production.Requests().empty());
    EXPECT_EQ(TheServiceProxy().Endpoint(), server_.baseUrl() + "/DownloadCertService/TavrinDWCFService.svc");
}

TEST_F(ServerChoice, CallBeforeAnyServerSelectedFailsQuietly)
{
    // A reset with no SplitServerPrefix leaves no server chosen. The call then yields an empty
    // result instead of a reply, and the proxy is left with no endpoint.
    ResetServiceForTesting();
    EXPECT_EQ(CallValidateLogin("1234567", "c", "", "s"), "");
    EXPECT_EQ(TheServiceProxy().Endpoint(), "");
}

TEST_F(ServerChoice, ProxyFieldsHandedOverWhenPortIsSet)
{
    const std::string ok = LoopbackResponder::Http(wcf::Envelope("ValidateLogin", wcf::Result("", "Success")));
    server_.Respond(ok);
    // Port 0: straight to the server.
    TheProxySettings() = {"127.0.0.1", 0, "user", "pw"};
    ASSERT_EQ(CallValidateLogin("1", "c", "", "s"), "Success");
    // With no proxy, the request line carries only the path; rfind from position 0 checks that it
    // opens the head.
    EXPECT_EQ(server_.LastRequest().head.rfind("POST /DownloadCertService/TavrinDWCFService.svc HTTP/1.1", 0), 0u);

    // Port set: through the proxy, absolute URI and basic proxy authorisation.
    LoopbackResponder proxy;
    proxy.Respond(ok);
    // Host, user and password are the same as before; only the non-zero port sends the calls
    // through the proxy.
    TheProxySettings() = {"127.0.0.1", proxy.port(), "user", "pw"};
    ASSERT_EQ(CallValidateLogin("1", "c", "", "s"), "Success");
    const std::string head = proxy.LastRequest().head;
    // Through a proxy, the request line names the server's whole URL rather than just the path.
    EXPECT_EQ(head.rfind("POST " + server_.baseUrl() + "/DownloadCertService/TavrinDWCFService.svc HTTP/1.1", 0), 0u)
        << head;
    EXPECT_NE(head.find("Proxy-Authorization: Basic dXNlcjpwdw=="), std::string::npos) << head;  // user:pw

    // Port back to 0: the proxy handed over earlier stays in force.
    TheProxySettings().Port = 0;
    ASSERT_EQ(CallValidateLogin("1", "c", "", "s"), "Success");
    // The proxy responder answers by itself and forwards nothing. Both proxied calls count there,
    // and the server keeps only the first, direct request.
    EXPECT_EQ(proxy.Requests().size(), 2u);
    EXPECT_EQ(server_.Requests().size(), 1u);
}

TEST_F(ServerChoice, RawReplyCapturedWholeHoweverItArrives)
{
    Session().DnDetails.CertificateTypeDescription = "Encryption";
    Session().DnDetails.ApplicationID = "1234567";
    // About 300 KiB of key text. The round number is appended to each piece, so no two pieces are
    // alike and a lost or repeated chunk would change the text.
    std::string key;
    for (int i = 0; key.size() < 300 * 1024; ++i)
        key += "MIIKQAIBAzCCCfYGCSqGSIb3DQEHAaCCCecEggnjMIIJ3zCCBXQGCSqGSIb3DQEHAaCCBWUEggVhMIIFXTCCBVkGCyqGSIb3" +
               std::to_string(i);
    const std::string body =
        wcf::Envelope("DownloadCertificate", wcf::Result("", "Success", wcf::StringValue(key)));
    // The same body three ways: whole, in 1000-byte chunks, and in 70000-byte chunks, which are
    // larger than 65536 bytes.
    for (const std::string& reply : {LoopbackResponder::Http(body), LoopbackResponder::HttpChunked(body, 1000),
                                     LoopbackResponder::HttpChunked(body, 70000)}) {
        // Cleared each round, so the check below shows that this round's download set the key
        // text.
        Session().EncryptionKeyText.clear();
        server_.Respond(reply);
        EXPECT_EQ(CallDownloadCertificate(), key);
        // The raw body must equal the unchunked envelope, so the capture holds the decoded body
        // and not the chunk framing.
        EXPECT_EQ(TheServiceProxy().RawReplyBody(), body);
        EXPECT_EQ(Session().EncryptionKeyText, key);
    }
}

}  // namespace
