// Module loading, slot listing and the slot operations, on SoftHSM2 and on
// the fault-injecting module over it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "tests/support/ScriptedUi.h"
#include "tests/support/SoftHsmToken.h"
#include "tests/support/TempDir.h"
#include "tests/token/TokenTestKit.h"
#include "token/CkrName.h"
#include "token/Pkcs11Module.h"
#include "token/TokenError.h"

using namespace tokentest;

namespace {
// The file of the loaded library that holds address.
std::string LibraryOf(void* address)
{
    Dl_info info{};
    return ::dladdr(address, &info) && info.dli_fname ? info.dli_fname : "";
}
}  // namespace

namespace {
// Each test reads only the log lines of its own run.
class FreshLog : public ::testing::Environment {
public:
    void SetUp() override { ClearLog(); }
};
const auto* const g_freshLog = ::testing::AddGlobalTestEnvironment(new FreshLog);
}  // namespace

TEST(Pkcs11Names, ReturnValueNamesAndCodeTexts)
{
    struct Case {
        CK_RV rv;
        const char* name;
        const char* code;
    } cases[] = {
        {0x000, "CKR_OK", "0"},
        {0x0A0, "CKR_PIN_INCORRECT", "160"},
        {0x1B0, "CKR_NEW_PIN_MODE", "432"},
        {0x1B1, "CKR_NEXT_OTP", "433"},
        {0x200, "CKR_FUNCTION_REJECTED", "512"},
        {0x1B8, "UNKNOWN ERROR DEFINITION", "440"},  // a later version's code
        {0x1C0, "UNKNOWN ERROR DEFINITION", "448"},
        {0x01B, "UNKNOWN ERROR DEFINITION", "27"},
        {0x004, "UNKNOWN ERROR DEFINITION", "4"},
        {0x80000000, "CKR_VENDOR_DEFINED", "-2147483648"},
        {0x80000001, "UNKNOWN ERROR DEFINITION", "-2147483647"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetCKRName(c.rv), c.name) << c.rv;
        EXPECT_EQ(TokenErrorCodeText(c.rv), c.code) << c.rv;
    }
    // Every value below 0x201 either has a v2.30 name or none: 87 names.
    int named = 0;
    for (CK_RV rv = 0; rv <= 0x200; ++rv)
        named += GetCKRName(rv) != "UNKNOWN ERROR DEFINITION";
    EXPECT_EQ(named, 87);
    EXPECT_EQ(ComposeTokenError("Error::Method C_Login returned ", CKR_PIN_INCORRECT),
              "Error::Method C_Login returned CKR_PIN_INCORRECT with error code [160]");
}

TEST(Pkcs11Names, TokenTextIsCutAtNulAndRightTrimmed)
{
    auto trim = [](const std::string& field) {
        return TrimTokenText(reinterpret_cast<const unsigned char*>(field.data()), field.size());
    };
    EXPECT_EQ(trim("ePass2003       "), "ePass2003");
    EXPECT_EQ(trim("  lead\t\r\n\v\f "), "  lead");
    EXPECT_EQ(trim(std::string("abc\0def   ", 10)), "abc");
    EXPECT_EQ(trim("                "), "");
}

TEST(Pkcs11Manager, CreateFailuresLeaveNoCurrentModule)
{
    SoftHsmToken token;
    struct Case {
        std::string path;
        const char* failure;
    } cases[] = {
        {"/nonexistent/libnothing.so", "PKCS11Manager::Create: Unable to load the supplied PKCS11 module."},
        {LibraryOf(reinterpret_cast<void*>(&::cos)), "PKCS11Manager::Create: GetProcAddress on C_GetFunctionList failed."},
        // Only absolute paths are handed to the loader.
        {"libm.so.6", "PKCS11Manager::Create: Unable to load the supplied PKCS11 module."},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(PKCS11Manager::Create(Wide(SoftHsmToken::ModulePath())));
        EXPECT_FALSE(PKCS11Manager::Create(Wide(c.path)));
        EXPECT_EQ(CurrentFunctionList(), nullptr);
        EXPECT_NE(LogText().find(c.failure), std::string::npos);
        SlotList slots;
        EXPECT_EQ(PKCS11Manager::QuerySlots(slots), 0u);  // never through an older module
        EXPECT_TRUE(slots.empty());
    }
    {
        Fault fault("C_Initialize", CKR_GENERAL_ERROR);
        std::string before = LogText();
        EXPECT_FALSE(PKCS11Manager::Create(Wide(FAULTP11_MODULE)));
        std::string lines = LogText().substr(before.size());
        EXPECT_NE(lines.find(",PKCS11Manager::Create\n"), std::string::npos);
        EXPECT_EQ(lines.find("C_Initialize"), std::string::npos);  // the reason is not written
        EXPECT_EQ(CurrentFunctionList(), nullptr);
    }
    // A module whose function list lacks an entry the download calls is
    // refused at once rather than called through a null pointer later.
    for (const char* missing : {"C_Sign", "C_CreateObject"}) {
        ::setenv("FAULTP11_NULL", missing, 1);
        std::string before = LogText();
        EXPECT_FALSE(PKCS11Manager::Create(Wide(FAULTP11_MODULE))) << missing;
        ::unsetenv("FAULTP11_NULL");
        EXPECT_NE(LogText().substr(before.size()).find(",PKCS11Manager::Create\n"), std::string::npos);
        EXPECT_EQ(CurrentFunctionList(), nullptr);
    }
}

// A module whose C_Initialize succeeded is finalised before it is unloaded,
// whichever later step fails, on the direct road and within the time limit.
TEST(Pkcs11Manager, AFailureAfterInitializeFinalisesTheModuleBeforeUnloading)
{
    SoftHsmToken token;
    TempDir dir("trace");
    const std::string trace = (dir.path() / "calls.txt").string();
    ::setenv("FAULTP11_TRACE", trace.c_str(), 1);
    {
        Fault fault("C_GetInfo", CKR_DEVICE_ERROR);
        for (bool limited : {false, true}) {
            SCOPED_TRACE(limited ? "ProbeWithinLimit" : "Create");
            if (limited)
                EXPECT_EQ(PKCS11Manager::ProbeWithinLimit(Wide(FAULTP11_MODULE)).outcome, ProbeOutcome::NoToken);
            else
                EXPECT_FALSE(PKCS11Manager::Create(Wide(FAULTP11_MODULE)));
            std::ifstream in(trace);
            const std::string calls((std::istreambuf_iterator<char>(in)), {});
            // The trace starts afresh at C_Initialize.
            EXPECT_EQ(calls, "C_Initialize\nC_GetInfo\nC_Finalize\n");
            EXPECT_EQ(CurrentFunctionList(), nullptr);
        }
    }
    ::unsetenv("FAULTP11_TRACE");
    // Finalised, not left half-open: the module starts again as usual.
    EXPECT_TRUE(PKCS11Manager::Create(Wide(FAULTP11_MODULE)));
}

// A module that refuses to finalise stays initialised: the next start finds
// it so (CKR_CRYPTOKI_ALREADY_INITIALIZED) and uses it as it is.
TEST(Pkcs11Manager, AModuleThatDoesNotFinaliseIsUsedAsItIs)
{
    SoftHsmToken token;
    ASSERT_TRUE(PKCS11Manager::Create(Wide(FAULTP11_MODULE)));
    Fault fault("C_Finalize", CKR_GENERAL_ERROR);
    ASSERT_TRUE(PKCS11Manager::Create(Wide(FAULTP11_MODULE)));
    SlotList slots;
    EXPECT_GT(PKCS11Manager::QuerySlots(slots), 0u);
}

TEST(Pkcs11Manager, RepeatedCreateReinitialisesAndKeepsTheInstance)
{
    SoftHsmToken token;
    auto first = PKCS11Manager::Create(Wide(SoftHsmToken::ModulePath()));
    ASSERT_TRUE(first);
    SlotList slots;
    ASSERT_GT(PKCS11Manager::QuerySlots(slots), 0u);
    ASSERT_TRUE(slots.front().OpenSession());
    auto second = PKCS11Manager::Create(Wide(SoftHsmToken::ModulePath()));
    EXPECT_EQ(first, second);
    // C_Finalize + C_Initialize ended the earlier session.
    CK_SESSION_INFO info{};
    EXPECT_EQ(CurrentFunctionList()->C_GetSessionInfo(slots.front().SessionHandle, &info),
              CKR_SESSION_HANDLE_INVALID);
}

TEST(Pkcs11Manager, QuerySlotsListsTokenSlotsAndForgetsTheInstanceWhenThereIsNone)
{
    SoftHsmToken token("First", "1111", "11111111");
    token.AddToken("Second", "2222", "22222222");
    auto manager = PKCS11Manager::Create(Wide(FAULTP11_MODULE));
    ASSERT_TRUE(manager);
    SlotList slots;
    // SoftHSM2 adds one slot with an empty token to those initialised.
    EXPECT_EQ(PKCS11Manager::QuerySlots(slots), 3u);
    ASSERT_EQ(slots.size(), 3u);
    for (const auto& slot : slots) {
        EXPECT_TRUE(slot.TokenPresent);
        EXPECT_EQ(slot.SessionHandle, 0u);
        EXPECT_FALSE(slot.Manufacturer.empty());
        EXPECT_NE(slot.Description.back(), ' ');
    }
    {
        Fault fault("C_GetSlotInfo", CKR_DEVICE_ERROR, 1, 1);  // the second slot's info fails
        SlotList fewer;
        EXPECT_EQ(PKCS11Manager::QuerySlots(fewer), 3u);
        EXPECT_EQ(fewer.size(), 2u);
        EXPECT_NE(LogText().find("Failed to called C_GetSlotInfo..."), std::string::npos);
    }
    {
        Fault fault("C_GetSlotList", CKR_OK);  // a module without tokens
        SlotList none;
        EXPECT_EQ(PKCS11Manager::QuerySlots(none), 0u);
        EXPECT_TRUE(none.empty());
        auto next = PKCS11Manager::Create(Wide(FAULTP11_MODULE));
        EXPECT_NE(next, manager);
    }
    {
        Fault fault("C_GetSlotList", CKR_DEVICE_ERROR);
        SlotList none;
        EXPECT_EQ(PKCS11Manager::QuerySlots(none), 0u);
        EXPECT_NE(LogText().find("PKCS11Manager::QuerySlots: Falied to Called C_GetSlotList"), std::string::npos);
    }
}

// The first slot of the module at path holding the token labelled label.
static PKCS11Slot SlotOf(const std::string& path, const std::string& label)
{
    EXPECT_TRUE(PKCS11Manager::Create(Wide(path)));
    SlotList slots;
    PKCS11Manager::QuerySlots(slots);
    CK_SLOT_ID id = 0;
    EXPECT_TRUE(SoftHsmToken::FindSlot(CurrentFunctionList(), label, id));
    for (const auto& s : slots)
        if (s.SlotId == id)
            return s;
    ADD_FAILURE() << "no slot for " << label;
    return {};
}

TEST(Pkcs11Slot, SessionAndLogin)
{
    SoftHsmToken token("Quillet Test", "123456", "12345678");
    ScriptedUi ui;
    PKCS11Slot slot = SlotOf(SoftHsmToken::ModulePath(), token.label());

    slot.QueryToken();
    EXPECT_EQ(TokenModel, "SoftHSM v2");
    EXPECT_FALSE(TokenSerialNumber.empty());
    EXPECT_NE(TokenSerialNumber.back(), ' ');

    ASSERT_TRUE(slot.OpenSession());
    EXPECT_NE(LogText().find("PKCS11Slot::OpenSession: Session Opened \n"), std::string::npos);
    EXPECT_FALSE(slot.OpenSession());  // already open

    EXPECT_FALSE(slot.Login("654321"));
    EXPECT_EQ(LastTokenError, "Error::Method C_Login returned CKR_PIN_INCORRECT with error code [160]");
    EXPECT_EQ(LastTokenErrorCode, "160");
    EXPECT_NE(LogText().find(LastTokenError), std::string::npos);
    EXPECT_TRUE(slot.Login("123456"));
    EXPECT_FALSE(slot.Login("123456"));  // CKR_USER_ALREADY_LOGGED_IN is a failure too
    EXPECT_EQ(LastTokenErrorCode, "256");
    slot.CloseSession();
    EXPECT_FALSE(slot.OpenSession());  // the handle is kept after closing
    EXPECT_TRUE(ui.Messages().empty());  // log only
    EXPECT_EQ(LogText().find("123456"), std::string::npos);  // the PIN is never logged
}

TEST(Pkcs11Slot, MisuseThrowsItsText)
{
    PKCS11Slot empty;  // no token
    auto text = [](auto&& call) {
        try {
            call();
        } catch (const TokenMisuse& e) {
            return std::string(e.what());
        }
        return std::string("no exception");
    };
    EXPECT_EQ(text([&] { empty.QueryToken(); }), "NO TOKEN PRESENT");
    EXPECT_EQ(text([&] { empty.OpenSession(); }), "NO TOKEN PRESENT");
    EXPECT_EQ(text([&] { empty.Login("x"); }), "NO TOKEN PRESENT");
    EXPECT_EQ(text([&] { empty.CloseSession(); }), "NO TOKEN PRESENT");
    PKCS11Slot noSession;
    noSession.TokenPresent = true;
    EXPECT_EQ(text([&] { noSession.Login("x"); }), "NO SESSION OPEN");
    EXPECT_NE(LogText().find("PKCS11Slot::Login: No token is present"), std::string::npos);
}

TEST(Pkcs11Slot, OpenSessionFailureIsStoredAndLogged)
{
    SoftHsmToken token;
    PKCS11Slot slot = SlotOf(FAULTP11_MODULE, token.label());
    Fault fault("C_OpenSession", CKR_SESSION_COUNT);
    EXPECT_FALSE(slot.OpenSession());
    EXPECT_EQ(LastTokenError, "Error::Method C_OpenSession returned CKR_SESSION_COUNT with error code [177]");
}
