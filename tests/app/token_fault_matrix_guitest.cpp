// Every PKCS#11 call of the signing-token road failed on purpose, through the
// real window, the simulator over its socket and the fault-injecting module
// over a SoftHSM2 token. Each cell drives one Download and checks what the
// subscriber must be able to rely on: the message for that failure, no
// success shown for it, no confirmation sent for a certificate that is not on
// the token, no key that was on the token before lost, no new key left on
// the token unless its request reached the authority, and a window that
// stays usable unless it did.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

#include "tests/app/download_support.h"
#include "token/KeyGeneration.h"
#include "token/Pkcs11Module.h"

namespace {

struct Rv {
    const char* name;
    CK_RV value;
};
#define RV(x) Rv{#x, x}

// What every call of the road is failed with, besides the values that mean
// something particular for a single call (NamedFailures).
const Rv CommonFailures[] = {RV(CKR_DEVICE_REMOVED), RV(CKR_SESSION_HANDLE_INVALID), RV(CKR_GENERAL_ERROR),
                             RV(CKR_TOKEN_NOT_PRESENT)};

// A key pair the subscriber had on the token before the download.
const std::vector<unsigned char> KeptId = {'k', 'e', 'p', 't', '-', '1'};

std::vector<std::string> Lines(const std::filesystem::path& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

}  // namespace

struct FaultMatrix : e2e::Enrolment {
    std::filesystem::path trace;
    std::string serial;  // of the subscriber's token

    void SetUp() override
    {
        Enrolment::SetUp();
        UseFaultModule();
        auto session = token.OpenSession();
        session->GenerateRsaKeyPair(KeptId, "kept");
        CK_TOKEN_INFO info{};
        ASSERT_EQ(session->f()->C_GetTokenInfo(session->slot(), &info), CKR_OK);
        serial = std::string(reinterpret_cast<const char*>(info.serialNumber), sizeof info.serialNumber);
        serial.erase(serial.find_last_not_of(' ') + 1);
        trace = token.directory() / "road.trace";
    }

    struct Outcome {
        std::vector<ScriptedUi::Message> messages;
        bool final = false;
        bool locked = false;
        int downloads = 0;      // certificates the simulator issued
        int downloadCalls = 0;  // download requests it received
        int confirmations = 0;
        std::string subject;              // of the request the simulator saw
        std::vector<std::string> road;    // the calls made, from C_Initialize on
        int certificates = 0;             // certificate objects made
        int newKeyPairs = 0;              // private keys the download left on the token
        bool callUnseen = false;          // the simulator dropped the download call before counting it
        bool certificateBesideKey = false;  // one of them matches a new key pair
        bool keptKeyPair = false;         // the key pair from before is whole
    };

    // One Download with the FAULTP11_* settings given; afterwards the token
    // is cleaned of what the download made, so that every cell starts alike.
    Outcome Drive(const std::vector<std::pair<std::string, std::string>>& settings,
                  const char* serviceFault = nullptr)
    {
        Outcome out;
        sim.reset();
        StartAfresh();
        ui.Clear();
        if (!Login(std::string("#") + SimDemo::Signing.Id, SimDemo::Signing.ChallengeCode)) {
            ADD_FAILURE() << "login: " << ::testing::PrintToString(ui.Texts());
            return out;
        }
        ui.Clear();
        if (serviceFault)
            sim.fail("DownloadCertificate", serviceFault);
        std::filesystem::remove(trace);
        ::setenv("FAULTP11_TRACE", trace.c_str(), 1);
        for (const auto& [name, value] : settings)
            ::setenv(name.c_str(), value.c_str(), 1);
        TypeTokenPassword(token.userPin());
        ClickDownload();
        for (const auto& [name, value] : settings)
            ::unsetenv(name.c_str());
        ::unsetenv("FAULTP11_TRACE");
        out.messages = ui.Messages();
        out.callUnseen = serviceFault != nullptr;
        out.final = OnFinalScreen();
        out.locked = Locked();
        const SimState state = sim.state();
        out.downloads = state.count(SimDemo::Signing.Id, "downloads");
        out.downloadCalls = state.number("calls.DownloadCertificate");
        out.confirmations = state.count(SimDemo::Signing.Id, "confirmations");
        out.subject = state.value(std::string("app.") + SimDemo::Signing.Id + ".download.0.subject");
        out.road = Lines(trace);
        InspectAndClean(out);
        return out;
    }

    void InspectAndClean(Outcome& out)
    {
        auto session = token.OpenSession();
        CK_FUNCTION_LIST* f = session->f();
        const CK_SESSION_HANDLE s = session->handle();
        std::vector<CK_OBJECT_HANDLE> objects(256);
        CK_ULONG count = 0;
        ASSERT_EQ(f->C_FindObjectsInit(s, nullptr, 0), CKR_OK);
        ASSERT_EQ(f->C_FindObjects(s, objects.data(), objects.size(), &count), CKR_OK);
        f->C_FindObjectsFinal(s);
        objects.resize(count);

        struct Seen {
            CK_OBJECT_HANDLE handle;
            CK_OBJECT_CLASS cls;
            std::vector<unsigned char> id, modulus, value;
        };
        std::vector<Seen> seen;
        for (CK_OBJECT_HANDLE o : objects) {
            Seen x{o, ~CK_OBJECT_CLASS(0), ReadAttribute(f, s, o, CKA_ID), ReadAttribute(f, s, o, CKA_MODULUS),
                   ReadAttribute(f, s, o, CKA_VALUE)};
            const std::vector<unsigned char> cls = ReadAttribute(f, s, o, CKA_CLASS);
            if (cls.size() == sizeof x.cls)
                std::memcpy(&x.cls, cls.data(), sizeof x.cls);
            seen.push_back(std::move(x));
        }
        int keptHalves = 0;
        for (const Seen& x : seen) {
            if (x.id == KeptId) {
                keptHalves += x.cls == CKO_PRIVATE_KEY || x.cls == CKO_PUBLIC_KEY;
                continue;
            }
            out.newKeyPairs += x.cls == CKO_PRIVATE_KEY;
            if (x.cls != CKO_CERTIFICATE)
                continue;
            ++out.certificates;
            const e2e::RsaPublic key = e2e::CertificatePublicKey(x.value);
            for (const Seen& k : seen)
                if (k.cls == CKO_PRIVATE_KEY && k.id == x.id && !key.modulus.empty() &&
                    e2e::WithoutLeadingZeros(k.modulus) == key.modulus)
                    out.certificateBesideKey = true;
        }
        out.keptKeyPair = keptHalves == 2;
        for (const Seen& x : seen)
            if (x.id != KeptId)
                f->C_DestroyObject(s, x.handle);
    }
};


namespace {

using Message = ScriptedUi::Message;

// What a call of the road is for: its failures end alike.
enum class Role {
    Restart,        // the C_Finalize that ends an earlier start of the module
    Load,           // C_Initialize, C_GetInfo of the module's start
    SlotList,       // both C_GetSlotList calls
    SlotOfToken,    // C_GetSlotInfo of the subscriber's token
    OtherSlot,      // C_GetSlotInfo of SoftHSM2's empty slot
    TokenInfo,      // C_GetTokenInfo for the model and serial of the request
    PinCheck,       // C_GetTokenInfo for the PIN flags before the login
    Session,        // C_OpenSession
    Login,          // C_Login
    MechanismList,  // both C_GetMechanismList
    KeyPairMechanism,  // C_GetMechanismInfo of CKM_RSA_PKCS_KEY_PAIR_GEN (asked first)
    SigningMechanism,  // C_GetMechanismInfo of CKM_SHA256_RSA_PKCS (second)
    OtherSigning,   // C_GetMechanismInfo of CKM_RSA_PKCS (third)
    KeyPair,        // C_GenerateKeyPair
    KeySafety,      // C_GetAttributeValue of CKA_SENSITIVE and CKA_EXTRACTABLE
    PublicValues,   // the next three C_GetAttributeValue of the new key pair
    PublicValues300,  // the fourth
    Sign,           // C_SignInit and both C_Sign of the request
    Find,           // C_FindObjectsInit and C_FindObjects for the private key
    FindFinal,      // C_FindObjectsFinal
    KeyLabelAndId,  // the three C_GetAttributeValue on the key found
    Create,         // C_CreateObject of the certificate
    ReadBack,       // C_GetAttributeValue reading the stored certificate back
    Close,          // C_CloseSession after the confirmation
    Unknown,
};

Role RoleOf(const std::string& f, int nth)
{
    if (f == "C_Finalize")
        return Role::Restart;
    if (f == "C_Initialize" || f == "C_GetInfo")
        return Role::Load;
    if (f == "C_GetSlotList")
        return Role::SlotList;
    if (f == "C_GetSlotInfo")
        return nth == 1 ? Role::SlotOfToken : Role::OtherSlot;
    if (f == "C_GetTokenInfo")
        return nth == 1 ? Role::TokenInfo : Role::PinCheck;
    if (f == "C_OpenSession")
        return Role::Session;
    if (f == "C_Login")
        return Role::Login;
    if (f == "C_GetMechanismList")
        return Role::MechanismList;
    if (f == "C_GetMechanismInfo")
        return nth == 1 ? Role::KeyPairMechanism : nth == 2 ? Role::SigningMechanism : Role::OtherSigning;
    if (f == "C_GenerateKeyPair")
        return Role::KeyPair;
    if (f == "C_SignInit" || f == "C_Sign")
        return Role::Sign;
    if (f == "C_FindObjectsInit" || f == "C_FindObjects")
        return Role::Find;
    if (f == "C_FindObjectsFinal")
        return Role::FindFinal;
    if (f == "C_CreateObject")
        return Role::Create;
    if (f == "C_CloseSession")
        return Role::Close;
    if (f == "C_GetAttributeValue")
        return nth == 1   ? Role::KeySafety
               : nth <= 4 ? Role::PublicValues
               : nth == 5 ? Role::PublicValues300
               : nth <= 8 ? Role::KeyLabelAndId
                          : Role::ReadBack;
    return Role::Unknown;
}

struct Expected {
    bool success = false;
    std::vector<Message> messages;
    bool sent = false;     // the request reached the authority: the window locks, the new key stays
    int keysLeft = 0;      // new key pairs left on the token
    bool prefix = false;   // the messages start with these texts (the rest names details)
};

Message Error(std::string text)
{
    return {std::move(text), MessageIcon::Error};
}

// The error box of a failing call: prefix, CKR name, signed decimal code.
Message Box(const std::string& prefix, const Rv& rv)
{
    return Error(prefix + rv.name + " with error code [" +
                 std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(rv.value))) + "]");
}

const char* const LoadFailed = "Unable to load the token library of the selected provider. Connect the token, "
                               "refresh the token list and try again.";
const char* const NoSlot = "You must have at least one slot available with a token present.\n ";
const char* const NoSession =
    "Unable to open a session on the token. Connect the token, refresh the token list and try again.";
const char* const NoTokenInfo =
    "Unable to read the model and serial number of the token, which the certificate request must name. Connect "
    "the token, refresh the token list and try again.";
const char* const WrongPassword = "Please Enter Valid Token Password.";
const char* const PinLocked =
    "The token has locked its password, so it did not check the password you typed. Unlock the token with its "
    "maker's tool, or ask your token supplier, before you try again.";
const char* const Lacking = "This token cannot be used for a signing certificate: ";
const std::string Unsafe =
    "This token cannot keep the key safe: it would let the new private key be copied off the token.";
const std::string NotSigned = "The token could not sign the certificate request for the new key.";
const std::string Removed = " The new key has been removed from the token and nothing was sent to the authority.";
const std::string NotRemoved =
    " Nothing was sent to the authority. The new key could not be removed from the token (the token or its "
    "session is gone); it has no certificate and will not be used.";
const char* const NotStored =
    "The certificate was issued for your new key but could not be stored on your token. The download has not "
    "been confirmed and is not complete. Keep the token as it is (the new key stays on it) and contact customer "
    "care.";
const char* const Unreadable =
    "The certificate was written to your token, but Quillet could not read it back to check it: the token did not "
    "answer. The download has not been confirmed and is not complete. Keep the token as it is (the new key and "
    "the certificate stay on it) and contact customer care.";

Expected Success()
{
    return {true, {}, true, 1};
}
// Stopped before any key was made.
Expected Fails(std::vector<Message> messages)
{
    return {false, std::move(messages), false, 0};
}
// Stopped after the key pair was made, before the request was sent: the pair
// is removed, unless the token is gone.
Expected Removes(std::vector<Message> messages, bool pulled)
{
    return {false, std::move(messages), false, pulled ? 1 : 0};
}
// Stopped after the request reached the authority: the pair stays.
Expected AfterSending(std::vector<Message> messages)
{
    return {false, std::move(messages), true, 1};
}

// What the subscriber sees when the call in `role` answers rv; `pulled`: the
// token is gone from that call on, so every later call fails too.
Expected Expect(Role role, const Rv& rv, bool pulled)
{
    const std::string tail = pulled ? NotRemoved : Removed;
    const std::string tryAgain = " Connect the token, refresh the token list and try again.";
    switch (role) {
    case Role::Restart:
        // A module that did not finalise answers C_Initialize with
        // CKR_CRYPTOKI_ALREADY_INITIALIZED, and is used as it is.
        return pulled ? Fails({Error(LoadFailed)}) : Success();
    case Role::Load:
        return Fails({Error(LoadFailed)});
    case Role::SlotList:
        return Fails({Error(NoSlot)});
    case Role::SlotOfToken:
        // The token's slot is left out; the empty slot takes no session.
        return Fails({Error(pulled ? NoSlot : NoSession)});
    case Role::OtherSlot:
        return pulled ? Fails({Error(NoTokenInfo)}) : Success();
    case Role::TokenInfo:
        // Read again before the key is made: a token that answers then is
        // named; one that never answers is not used.
        return pulled ? Fails({Error(NoTokenInfo)}) : Success();
    case Role::PinCheck:
        // Only advice: the login is tried as usual.
        return pulled ? Fails({Error(WrongPassword)}) : Success();
    case Role::Session:
        return Fails({Error(NoSession)});
    case Role::Login:
        if (rv.value == CKR_PIN_LOCKED)
            return Fails({Error(PinLocked)});  // no other password helps
        return Fails({Error(WrongPassword)});
    case Role::MechanismList:
    case Role::KeyPairMechanism: {
        Expected lacking = Fails({Error(Lacking)});
        lacking.prefix = true;
        return lacking;
    }
    case Role::SigningMechanism:
        // Signed through CKM_RSA_PKCS instead; a pulled token answers
        // nothing about that either.
        return pulled ? Expect(Role::KeyPairMechanism, rv, true) : Success();
    case Role::OtherSigning:
        // The request is signed with CKM_SHA256_RSA_PKCS all the same; a
        // pulled token fails the key pair.
        return pulled ? Expect(Role::KeyPair, rv, true) : Success();
    case Role::KeyPair:
        return Fails({Box("Error::Method C_GenerateKeyPair returned ", rv)});
    case Role::KeySafety:
        return Removes({Error(Unsafe + tail + " Use another token, refresh the token list and try again.")}, pulled);
    case Role::PublicValues:
        return Removes({Box("Error::Method C_GetAttributeValue returned ", rv)}, pulled);
    case Role::PublicValues300:
        return Removes({Box("Error::Method C_GetAttributeValue returned[300] ", rv)}, pulled);
    case Role::Sign:
        return Removes({Error(NotSigned + tail + tryAgain)}, pulled);
    case Role::Find:
        return AfterSending({Error(NotStored)});
    case Role::FindFinal:
        return AfterSending({Box("Error::Method C_FindObjectsFinal returned ", rv), Error(NotStored)});
    case Role::KeyLabelAndId:
        return AfterSending({Box("Error::Method C_GetAttributeValue returned ", rv), Error(NotStored)});
    case Role::Create:
        if (rv.value == CKR_CANCEL && !pulled)
            return Success();  // asked once more, and stored then
        return AfterSending({Box("Error::Method C_CreateObject returned ", rv), Error(NotStored)});
    case Role::ReadBack:
        return AfterSending({Error(Unreadable)});
    case Role::Close:
        return Success();  // the certificate is stored and confirmed
    case Role::Unknown:
        break;
    }
    return Fails({Error("(a call this table does not know)")});
}

std::string Describe(const FaultMatrix::Outcome& o)
{
    std::string text = o.final ? "final screen" : (o.locked ? "locked" : "usable");
    text += ", issued " + std::to_string(o.downloads) + ", confirmed " + std::to_string(o.confirmations) +
            ", certificates " + std::to_string(o.certificates) + ", messages " +
            ::testing::PrintToString(o.messages);
    return text;
}

// The checks every cell must pass, whatever failed.
void CheckCell(const FaultMatrix::Outcome& o, const Expected& want)
{
    SCOPED_TRACE(Describe(o));
    if (want.prefix) {
        ASSERT_EQ(o.messages.size(), want.messages.size());
        for (std::size_t i = 0; i < want.messages.size(); ++i) {
            EXPECT_EQ(o.messages[i].text.rfind(want.messages[i].text, 0), 0u) << o.messages[i].text;
            EXPECT_EQ(o.messages[i].icon, want.messages[i].icon);
        }
    } else {
        EXPECT_EQ(o.messages, want.messages);
    }
    EXPECT_TRUE(o.keptKeyPair) << "a key pair from before the download is gone";
    // A new key pair stays only once its request reached the authority (or
    // when the token went away before it could be removed).
    EXPECT_EQ(o.newKeyPairs, want.keysLeft);
    if (!o.callUnseen) {
        EXPECT_EQ(o.downloadCalls, want.sent ? 1 : 0) << "the service was called, or not, against the road";
    }
    // A certificate object only for a certificate the service issued, and a
    // confirmation only for one that is on the token, beside its key.
    EXPECT_LE(o.certificates, o.downloads);
    EXPECT_LE(o.confirmations, 1);
    if (o.confirmations > 0) {
        EXPECT_TRUE(o.certificateBesideKey);
    }
    if (want.success) {
        EXPECT_TRUE(o.final);
        EXPECT_EQ(o.confirmations, 1);
        EXPECT_EQ(o.certificates, 1);
        EXPECT_TRUE(o.certificateBesideKey);
    } else {
        EXPECT_FALSE(o.final) << "success shown for a failure";
        EXPECT_EQ(o.confirmations, 0) << "confirmed after a failure";
        EXPECT_EQ(o.locked, want.sent) << "locked although nothing reached the authority, or usable after it did";
    }
}

struct Point {
    std::string function;
    int nth;
};

// The road as the fault module saw it, each call with its number among the
// calls of its function; the first C_Finalize (before C_Initialize) first.
std::vector<Point> Points(const std::vector<std::string>& road)
{
    std::vector<Point> points{{"C_Finalize", 1}};
    std::map<std::string, int> seen;
    for (const std::string& call : road)
        points.push_back({call, ++seen[call]});
    return points;
}

// Values that mean something particular for a call, and that the client
// tells apart, besides the common four.
std::vector<Rv> NamedFailures(Role role, const std::string& function)
{
    switch (role) {
    case Role::Login:
        return {RV(CKR_PIN_INCORRECT), RV(CKR_USER_ALREADY_LOGGED_IN), RV(CKR_PIN_LOCKED), RV(CKR_PIN_EXPIRED)};
    case Role::Create:
        return {RV(CKR_CANCEL)};
    case Role::SlotList:
        return {RV(CKR_OK)};  // no token listed
    case Role::Find:
        if (function == "C_FindObjects")
            return {RV(CKR_OK)};  // no key of the certificate's modulus
        return {};
    default:
        return {};
    }
}

}  // namespace

// The road of a download without faults: every call the client makes, in
// order. Then each call fails on its own with each value, and the token is
// pulled at each call in turn.
TEST_F(FaultMatrix, EveryCallOfTheRoadFailedEndsInItsMessageWithNothingLost)
{
    const Outcome clean = Drive({});
    CheckCell(clean, Success());
    const std::vector<std::string> expectedRoad = {
        "C_Initialize", "C_GetInfo", "C_GetSlotList", "C_GetSlotList", "C_GetSlotInfo", "C_GetSlotInfo",
        "C_GetTokenInfo", "C_OpenSession", "C_GetTokenInfo", "C_Login", "C_GetMechanismList", "C_GetMechanismList",
        "C_GetMechanismInfo", "C_GetMechanismInfo", "C_GetMechanismInfo", "C_GenerateKeyPair", "C_GetAttributeValue",
        "C_GetAttributeValue", "C_GetAttributeValue", "C_GetAttributeValue", "C_GetAttributeValue", "C_SignInit",
        "C_Sign", "C_Sign", "C_FindObjectsInit", "C_FindObjects", "C_FindObjectsFinal", "C_GetAttributeValue",
        "C_GetAttributeValue", "C_GetAttributeValue", "C_CreateObject"};
    ASSERT_GE(clean.road.size(), expectedRoad.size() + 2);
    ASSERT_EQ(std::vector<std::string>(clean.road.begin(), clean.road.begin() + long(expectedRoad.size())),
              expectedRoad);
    ASSERT_EQ(clean.road.back(), "C_CloseSession");

    const std::vector<Point> points = Points(clean.road);
    int readBacks = 0;
    for (const Point& p : points) {
        const Role role = RoleOf(p.function, p.nth);
        ASSERT_NE(role, Role::Unknown) << p.function;
        std::vector<Rv> values(std::begin(CommonFailures), std::end(CommonFailures));
        if (role == Role::ReadBack && readBacks++ > 0) {
            // The reads back share one path: after the first, each read fails
            // with one of the four in turn.
            values = {CommonFailures[readBacks % 4]};
        }
        for (const Rv& rv : NamedFailures(role, p.function))
            values.push_back(rv);
        for (const Rv& rv : values) {
            const std::string setting = p.function + ":" + rv.name + ":" + std::to_string(p.nth);
            SCOPED_TRACE(setting);
            CheckCell(Drive({{"FAULTP11_FAIL", setting}}), Expect(role, rv, false));
        }
    }

    // Pulled at call n: that call and all after it answer CKR_DEVICE_REMOVED
    // or CKR_TOKEN_NOT_PRESENT (in turn).
    for (std::size_t n = 1; n <= clean.road.size(); ++n) {
        const Point& p = points[n];  // points[0] is the C_Finalize before the road
        const Rv& rv = n % 2 ? CommonFailures[0] : CommonFailures[3];
        const std::string setting = std::to_string(n) + ":" + rv.name;
        SCOPED_TRACE("pulled at " + setting + " (" + p.function + " " + std::to_string(p.nth) + ")");
        CheckCell(Drive({{"FAULTP11_PULL", setting}}), Expect(RoleOf(p.function, p.nth), rv, true));
    }
}

// Calls failing every time they are made, where a single failure is passed
// over: the token never tells its model and serial, every create is
// cancelled, and C_Logout, which the road does not need.
TEST_F(FaultMatrix, CallsFailingEveryTime)
{
    const Rv cancel = RV(CKR_CANCEL);
    CheckCell(Drive({{"FAULTP11_FAIL", "C_GetTokenInfo:CKR_GENERAL_ERROR"}}), Fails({Error(NoTokenInfo)}));
    CheckCell(Drive({{"FAULTP11_FAIL", "C_CreateObject:CKR_CANCEL"}}),
              AfterSending({Box("Error::Method C_CreateObject returned ", cancel), Error(NotStored)}));
    CheckCell(Drive({{"FAULTP11_FAIL", "C_Logout:CKR_GENERAL_ERROR"}}), Success());
}

namespace {

std::string Hex(const std::string& text)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char c : text) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

}  // namespace

// The model and serial number in the request are those of the token the key
// is made on, read for this download: never left from a token queried before.
TEST_F(FaultMatrix, RequestNeverNamesATokenQueriedEarlier)
{
    struct Case {
        const char* setting;
        bool requestSent;
    } cases[] = {
        {"C_GetTokenInfo:CKR_DEVICE_REMOVED:1", true},  // read again before the key pair
        {"C_GetTokenInfo:CKR_DEVICE_REMOVED", false},   // never answers
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        TokenModel = "OTHER MODEL";
        TokenSerialNumber = "OTHERSERIAL0001";
        const Outcome o = Drive({{"FAULTP11_FAIL", c.setting}});
        EXPECT_EQ(o.downloadCalls, c.requestSent ? 1 : 0);
        // The simulator writes the token attributes as their DER in hex.
        EXPECT_EQ(o.subject.find(Hex("OTHER")), std::string::npos) << o.subject;
        if (c.requestSent) {
            EXPECT_NE(o.subject.find(Hex(serial)), std::string::npos) << o.subject;
            EXPECT_TRUE(o.final);
        } else {
            EXPECT_EQ(o.messages, std::vector<Message>{Error(NoTokenInfo)});
            EXPECT_TRUE(TokenSerialNumber.empty());
            EXPECT_TRUE(TokenModel.empty());
        }
    }
}

// Each way out of the road that a setting of the token or the service makes,
// besides single calls failing: what the token offers, how it keeps keys,
// what it signs, and the service.
TEST_F(FaultMatrix, EachWayOutOfTheRoad)
{
    const std::string removed = Removed;
    const std::string tryAgain = " Connect the token, refresh the token list and try again.";
    const std::string useAnother = " Use another token, refresh the token list and try again.";
    Expected lacking = Fails({Error(Lacking)});
    lacking.prefix = true;
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> settings;
        const char* serviceFault;
        Expected want;
    } cases[] = {
        {"token pulled after the listing", {{"FAULTP11_FAIL", "C_OpenSession:CKR_TOKEN_NOT_PRESENT"}}, nullptr,
         Fails({Error(NoSession)})},
        {"no RSA signing", {{"FAULTP11_HIDE_MECHANISMS", "CKM_SHA256_RSA_PKCS,CKM_RSA_PKCS"}}, nullptr, lacking},
        {"no RSA key pairs of 2048 bits", {{"FAULTP11_KEY_SIZES", "1024:1024"}}, nullptr, lacking},
        {"only raw RSA signing", {{"FAULTP11_HIDE_MECHANISMS", "CKM_SHA256_RSA_PKCS"}}, nullptr, Success()},
        {"CKA_EXTRACTABLE refused in templates", {{"FAULTP11_REFUSE_ATTRIBUTE", "CKA_EXTRACTABLE"}}, nullptr,
         Success()},
        {"key pair refused", {{"FAULTP11_FAIL", "C_GenerateKeyPair:CKR_DEVICE_MEMORY"}}, nullptr,
         Fails({Box("Error::Method C_GenerateKeyPair returned ", RV(CKR_DEVICE_MEMORY))})},
        {"key extractable", {{"FAULTP11_EXTRACTABLE_KEYS", "1"}}, nullptr,
         Removes({Error(Unsafe + removed + useAnother)}, false)},
        {"key not sensitive", {{"FAULTP11_INSENSITIVE_KEYS", "1"}}, nullptr,
         Removes({Error(Unsafe + removed + useAnother)}, false)},
        {"sign init refused", {{"FAULTP11_FAIL", "C_SignInit:CKR_MECHANISM_INVALID"}}, nullptr,
         Removes({Error(NotSigned + removed + tryAgain)}, false)},
        {"sign refused", {{"FAULTP11_FAIL", "C_Sign:CKR_DEVICE_ERROR"}}, nullptr,
         Removes({Error(NotSigned + removed + tryAgain)}, false)},
        {"signature wrong", {{"FAULTP11_ALTER_SIGNATURE", "1"}}, nullptr,
         Removes({Error("The certificate request signed by the token is not valid." + removed + tryAgain)}, false)},
        {"no reply to the download", {}, "drop",
         AfterSending({Error(std::string("Unable to download the certificate\n\n") + KeyKeptAfterRequestNote)})},
        {"certificate not stored", {{"FAULTP11_FAIL", "C_CreateObject:CKR_DEVICE_MEMORY"}}, nullptr,
         AfterSending({Box("Error::Method C_CreateObject returned ", RV(CKR_DEVICE_MEMORY)), Error(NotStored)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CheckCell(Drive(c.settings, c.serviceFault), c.want);
    }
}
