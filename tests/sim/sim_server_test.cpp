// The simulator as a web server: version file, update path, spoiled answers
// on request, reset, and applications from a data file.
#include "tests/sim/SimRequests.h"
#include "tests/support/SimServer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <string>

using namespace simtest;

namespace {

// The version-file path the tests fetch; its file name comes from QUILLET_VERSION_FILE_NAME, so
// the tests follow whatever name the build sets.
const std::string VersionPath = std::string("/Quillet/Latest/") + QUILLET_VERSION_FILE_NAME + ".txt";

// Returns the text between the first ReturnStatus tags, or an empty string when either tag is
// missing, so a garbled body simply fails the comparison with "Success".
std::string StatusOf(const std::string& body)
{
    const auto b = body.find("<a:ReturnStatus>");
    const auto e = body.find("</a:ReturnStatus>");
    // 16 is the length of "<a:ReturnStatus>", so the substring starts just after the opening tag
    // and stops before the closing one.
    return b == std::string::npos || e == std::string::npos ? std::string() : body.substr(b + 16, e - b - 16);
}

TEST(SimServerWeb, VersionFileListsAcceptedVersions)
{
    SimServer standard;
    const SimHttpReply r = standard.get(VersionPath);  // HTTP/1.0, read until the server closes
    EXPECT_EQ(r.status, 200);
    // The list follows the last '=', versions separated by single spaces, the
    // last one ending the file.
    EXPECT_EQ(r.body, std::string("AcceptedVersions=3.0.9 ") + QUILLET_PROGRAM_VERSION);

    // --accepted-versions replaces the whole list, so only 3.0.9 remains and no space follows it.
    SimServer old({"--accepted-versions", "3.0.9"});
    EXPECT_EQ(old.get(VersionPath).body, "AcceptedVersions=3.0.9");

    // The download path answers 200, while a different file name under the version folder gets
    // 404, so only the exact version-file name is served there.
    EXPECT_EQ(standard.get("/downloads/Quillet/Quillet.exe").status, 200);
    EXPECT_EQ(standard.get("/Quillet/Latest/other.txt").status, 404);
}

TEST(SimServerWeb, FaultsSpoilAnswersAsAsked)
{
    SimServer sim;
    const std::string id = SimDemo::Signing.Id;
    const std::string login = ValidateLogin(id, SimDemo::Signing.ChallengeCode, SecureCode(id));
    // Each query is passed to fail() as URL text, so %20 stands for a space; the expected body
    // shows the decoded message or status.
    const struct {
        const char* mode;
        const char* query;
        int httpStatus;
        const char* bodyHas;  // expected in the body
    } cases[] = {
        {"failure", "", 200, "<a:ErrorMessage>Simulated failure.</a:ErrorMessage><a:ReturnStatus>Failure</a:ReturnStatus>"},
        {"failure", "message=Try%20later", 200, "<a:ErrorMessage>Try later</a:ErrorMessage><a:ReturnStatus>Failure"},
        {"status", "status=Success%20Failure", 200, "<a:ErrorMessage i:nil=\"true\"/><a:ReturnStatus>Success Failure<"},
        {"status", "status=Success&message=UpdateDB%20flag", 200, "<a:ErrorMessage>UpdateDB flag</a:ErrorMessage>"},
        {"fault", "", 500, "<s:Fault><faultcode>s:Server</faultcode>"},
        {"http500", "", 500, "<html>"},
        {"garbage", "", 200, "this is not XML"},
        {"slow", "ms=50", 200, "<a:ReturnStatus>Success</a:ReturnStatus>"},
    };
    // Each round arms one spoiled answer, checks it, then makes a normal login. The "slow" case
    // still answers Success, so with eight cases the login count is eight follow-up logins plus
    // that one, giving nine.
    for (const auto& c : cases) {
        sim.fail("ValidateLogin", c.mode, c.query);
        const SimHttpReply spoiled = sim.soap("ValidateLogin", login);
        EXPECT_EQ(spoiled.status, c.httpStatus) << c.mode << " " << c.query;
        EXPECT_NE(spoiled.body.find(c.bodyHas), std::string::npos) << c.mode << ": " << spoiled.body;
        // One answer only.
        EXPECT_EQ(StatusOf(sim.soap("ValidateLogin", login).body), "Success") << c.mode;
    }
    // A spoiled answer changes nothing on the server side.
    EXPECT_EQ(sim.state().count(id, "logins"), static_cast<int>(std::size(cases)) + 1);
}

TEST(SimServerWeb, DropClosesBeforeTheBody)
{
    SimServer sim;
    // In drop mode the reply announces Content-Length 1024 and then closes, so the client gets the
    // headers and an empty body.
    sim.fail("FetchDNDetails", "drop");
    const SimHttpReply r = sim.soap("FetchDNDetails", FetchDNDetails(SimDemo::Signing.Id, SecureCode(SimDemo::Signing.Id)));
    EXPECT_NE(r.headers.find("Content-Length: 1024"), std::string::npos) << r.headers;
    EXPECT_TRUE(r.body.empty());
}

TEST(SimServerWeb, FaultsCanLastAndBeCleared)
{
    SimServer sim;
    const std::string id = SimDemo::Signing.Id;
    const std::string login = ValidateLogin(id, SimDemo::Signing.ChallengeCode, SecureCode(id));

    // count=2 spoils exactly the next two calls; the third gets a normal answer again.
    sim.fail("ValidateLogin", "failure", "count=2");
    EXPECT_EQ(StatusOf(sim.soap("ValidateLogin", login).body), "Failure");
    EXPECT_EQ(StatusOf(sim.soap("ValidateLogin", login).body), "Failure");
    EXPECT_EQ(StatusOf(sim.soap("ValidateLogin", login).body), "Success");

    // With persist=1 the fault stays until the "clear" mode is sent for the same operation;
    // "Version" targets the GET of the version file.
    sim.fail("Version", "http500", "persist=1");
    EXPECT_EQ(sim.get(VersionPath).status, 500);
    EXPECT_EQ(sim.get(VersionPath).status, 500);
    sim.fail("Version", "clear");
    EXPECT_EQ(sim.get(VersionPath).status, 200);

    sim.fail("ValidateLogin", "fault", "persist=1");
    // reset() drops the lasting fault and the counters together, so the one successful login that
    // follows leaves a count of 1.
    sim.reset();
    EXPECT_EQ(StatusOf(sim.soap("ValidateLogin", login).body), "Success");
    EXPECT_EQ(sim.state().count(id, "logins"), 1) << "reset clears the counters";

    // fail() throws for an unknown operation, an unknown mode and a count of zero.
    EXPECT_THROW(sim.fail("NoSuchOperation", "failure"), std::runtime_error);
    EXPECT_THROW(sim.fail("ValidateLogin", "explode"), std::runtime_error);
    EXPECT_THROW(sim.fail("ValidateLogin", "failure", "count=0"), std::runtime_error);
}

TEST(SimServerWeb, DataFileAddsApplications)
{
    TempDir dir("simdata");
    const std::string path = (dir.path() / "apps.txt").string();
    // The temporary ofstream is flushed and closed at the end of this statement, so the file is
    // complete before SimServer reads it.
    std::ofstream(path) << "# extra applications\n"
                           "[application 7654321]\n"
                           "ChallengeCode = mine7654\n"
                           "CommonName = Test <Person> & Co\n"
                           "CertificateTypeDescription = Signing\n"
                           "Extra.NewField = abc\n";
    SimServer sim({"--data", path});
    const std::string code = SecureCode("7654321");
    EXPECT_EQ(StatusOf(sim.soap("ValidateLogin", ValidateLogin("7654321", "mine7654", code)).body), "Success");
    const std::string details = sim.soap("FetchDNDetails", FetchDNDetails("7654321", code)).body;
    // The <, > and & from the data file reach the reply as XML entities.
    EXPECT_NE(details.find("<a:CommonName>Test &lt;Person&gt; &amp; Co</a:CommonName>"), std::string::npos) << details;
    // An Extra.Name key adds an element of that name right after Visa_Valid_From, which stays nil
    // because the file does not set it.
    EXPECT_NE(details.find("<a:Visa_Valid_From i:nil=\"true\"/><a:NewField>abc</a:NewField>"), std::string::npos);
    // The demo applications stay.
    EXPECT_EQ(sim.state().count(SimDemo::Signing.Id, "downloaded"), 0);
    // The new application shows one login, the one made at the start of this test.
    EXPECT_NE(sim.stateJson().find("\"7654321\":{\"logins\":1,"), std::string::npos);
}

TEST(SimServerWeb, MalformedDataFileStopsTheStart)
{
    TempDir dir("simdata");
    // Each content must stop the start: an ID with a leading zero, ten digits, a section without
    // ChallengeCode, an unknown key, a colon in an Extra name, and a key outside any section.
    const std::string cases[] = {
        "[application 0123456]\nChallengeCode = x\n",   // leading zero
        "[application 1234567890]\nChallengeCode = x\n",  // ten digits
        "[application 7654321]\nCommonName = x\n",       // no challenge code
        "[application 7654321]\nChallengeCode = x\nNoSuchField = y\n",
        "[application 7654321]\nChallengeCode = x\nExtra.a:b = y\n",
        "ChallengeCode = x\n",
    };
    for (const std::string& content : cases) {
        // The same path is reused; each ofstream truncates the file before writing the next case.
        const std::string path = (dir.path() / "bad.txt").string();
        std::ofstream(path) << content;
        EXPECT_THROW(SimServer({"--data", path}), std::runtime_error) << content;
    }
    // A data file that does not exist also makes the start throw.
    EXPECT_THROW(SimServer({"--data", (dir.path() / "missing.txt").string()}), std::runtime_error);
}

}  // namespace
