#include "token/Pkcs11Manager.h"

#include <algorithm>
#include <string_view>

#include "log/Log.h"
#include "platform/LibraryLoader.h"
#include "base/WideText.h"
#include "token/CkrName.h"
#include "token/ModuleCallLimit.h"
#include "token/ModuleStart.h"
#include "token/Pkcs11Module.h"
#include "token/RequiredFunctions.h"

std::string TokenModel;
std::string TokenSerialNumber;
PKCS11Manager thePKCS11Manager;

namespace {

CK_FUNCTION_LIST* g_current = nullptr;
CK_FUNCTION_LIST* g_slotFunctions = nullptr;
std::shared_ptr<PKCS11Manager> g_instance;

// Every entry the client calls through (token/RequiredFunctions.h).
bool HasEveryFunctionUsed(const CK_FUNCTION_LIST& f)
{
    return MissingFunctions(f).empty();
}

// A module loaded and initialised, not yet made current. Opening and asking
// for slots touch no shared state, so that they can run on a thread that is
// given up when the module does not answer; the caller makes the result
// current.
struct OpenedModule {
    LibraryHandle library;
    CK_FUNCTION_LIST* functions = nullptr;  // null: the open failed (and was logged)
};

OpenedModule OpenModule(const std::wstring& modulePath, CallProgress& progress)
{
    OpenedModule opened;
    progress = "loading the module";
    LibraryHandle library = LibraryHandle::Open(WideToUtf8(modulePath));
    if (!library) {
        LogError("PKCS11Manager::Create: Unable to load the supplied PKCS11 module.\n");
        return opened;
    }
    auto getFunctionList = reinterpret_cast<CK_C_GetFunctionList>(library.Symbol("C_GetFunctionList"));
    if (!getFunctionList) {
        LogError("PKCS11Manager::Create: GetProcAddress on C_GetFunctionList failed.\n");
        return opened;  // the handle unloads the library
    }

    CK_FUNCTION_LIST* functions = nullptr;
    const char* reason = nullptr;
    const char* failedCall = nullptr;  // the call named in reason, with its answer
    CK_RV failed = CKR_OK;
    bool initialised = false;
    progress = "C_GetFunctionList";
    if (getFunctionList(&functions) != CKR_OK || functions == nullptr || !HasEveryFunctionUsed(*functions)) {
        reason = " failed to called C_GetFunctionList.\n";
    } else {
        // Ends an initialisation of this module left from an earlier
        // Create, then starts it (token/ModuleStart.h).
        const CK_RV started = StartModule(*functions, progress);
        if (!ModuleStarted(started)) {
            reason = " failed to called C_Initialize.\n";
            failedCall = "C_Initialize";
            failed = started;
        } else {
            initialised = true;
            CK_INFO info{};
            progress = "C_GetInfo";
            failed = functions->C_GetInfo(&info);
            failedCall = "C_GetInfo";
            if (failed != CKR_OK)
                reason = " failed to called C_GetInfo.\n";
        }
    }
    if (reason) {
        // A module is never unloaded while initialised: its threads and
        // handlers would be left running code that is gone.
        if (initialised) {
            progress = "C_Finalize";
            functions->C_Finalize(nullptr);
        }
        LogError("PKCS11Manager::Create");
        LogWarnText(reason);
        if (failedCall && failed != CKR_OK)
            LogWarnText(std::string(failedCall) + " returned " + GetCKRName(failed) + "\n");
        return opened;  // the handle unloads the library
    }
    opened.library = std::move(library);
    opened.functions = functions;
    return opened;
}

std::shared_ptr<PKCS11Manager> MakeCurrent(OpenedModule opened)
{
    if (!opened.functions)
        return nullptr;
    g_current = opened.functions;
    // An initialised module stays loaded until the process ends.
    KeepLoadedUntilExit(std::move(opened.library));
    if (!g_instance)
        g_instance = std::make_shared<PKCS11Manager>();
    return g_instance;
}

struct SlotQuery {
    unsigned long count = 0;
    bool noTokenAtAll = false;  // the first C_GetSlotList counted none
    bool examined = false;      // some slot was asked for its info
};

SlotQuery QueryModuleSlots(CK_FUNCTION_LIST* functions, SlotList& slots, CallProgress& progress)
{
    SlotQuery query;
    CK_ULONG count = 0;
    progress = "C_GetSlotList";
    CK_RV rv = functions->C_GetSlotList(CK_TRUE, nullptr, &count);
    if (rv != CKR_OK) {
        LogInfo("PKCS11Manager::QuerySlots: Falied to Called C_GetSlotList");
        LogInfoText("C_GetSlotList returned " + GetCKRName(rv));
        return query;
    }
    if (count == 0) {
        query.noTokenAtAll = true;
        return query;
    }
    std::vector<CK_SLOT_ID> ids(count);
    rv = functions->C_GetSlotList(CK_TRUE, ids.data(), &count);
    if (rv != CKR_OK) {
        LogInfo("PKCS11Manager::QuerySlots: Falied to Called C_GetSlotList");
        LogInfoText("C_GetSlotList returned " + GetCKRName(rv));
        return query;
    }
    // A module may report fewer IDs the second time, never more.
    count = std::min<CK_ULONG>(count, ids.size());
    if (count == 0)
        return query;

    for (CK_ULONG i = 0; i < count; ++i) {
        query.examined = true;
        CK_SLOT_INFO info{};
        progress = "C_GetSlotInfo";
        rv = functions->C_GetSlotInfo(ids[i], &info);
        if (rv != CKR_OK) {
            LogInfo("Failed to called C_GetSlotInfo...");
            LogInfoText("C_GetSlotInfo returned " + GetCKRName(rv));
            continue;
        }
        PKCS11Slot slot;
        slot.SlotId = ids[i];
        slot.Description = TrimTokenText(info.slotDescription, sizeof info.slotDescription);
        slot.Manufacturer = TrimTokenText(info.manufacturerID, sizeof info.manufacturerID);
        slot.TokenPresent = (info.flags & CKF_TOKEN_PRESENT) != 0;
        slot.RemovableDevice = (info.flags & CKF_REMOVABLE_DEVICE) != 0;
        slot.HardwareSlot = (info.flags & CKF_HW_SLOT) != 0;
        slot.SessionHandle = 0;
        LogInfo("PKCS11Manager::QuerySlots: ADDING SLOT");
        LogInfo("PKCS11Manager::QuerySlots: Manufacturer ");
        LogInfo("PKCS11Manager::QuerySlots: Description ");
        if (!slot.TokenPresent)
            return query;  // count stays 0
        slots.push_back(std::move(slot));
    }
    query.count = count;
    return query;
}

unsigned long AcceptSlotQuery(CK_FUNCTION_LIST* functions, const SlotQuery& query)
{
    if (query.examined)
        g_slotFunctions = functions;
    if (query.noTokenAtAll)
        g_instance.reset();
    return query.count;
}

}  // namespace

CK_FUNCTION_LIST* CurrentFunctionList()
{
    return g_current;
}

CK_FUNCTION_LIST* SlotFunctionList()
{
    return g_slotFunctions;
}

std::string TrimTokenText(const unsigned char* field, std::size_t width)
{
    std::string text(reinterpret_cast<const char*>(field), width);
    if (auto nul = text.find('\0'); nul != std::string::npos)
        text.resize(nul);
    // The six white-space characters of the C locale, whatever locale the
    // window has set.
    while (!text.empty() && std::string_view(" \t\n\v\f\r").find(text.back()) != std::string_view::npos)
        text.pop_back();
    return text;
}

std::shared_ptr<PKCS11Manager> PKCS11Manager::Create(const std::wstring& modulePath)
{
    LogError("PKCS11Manager::Create: Called load LoadLibrary....");
    // Whatever happens below, the previous module stops being current.
    g_current = nullptr;
    if (StuckCall(modulePath)) {
        // A call of the listing is still inside it: calling again would
        // hang this thread too.
        LogError("PKCS11Manager::Create");
        LogWarnText(" the module does not answer.\n");
        return nullptr;
    }
    CallProgress progress{nullptr};
    return MakeCurrent(OpenModule(modulePath, progress));
}

unsigned long PKCS11Manager::QuerySlots(SlotList& slots)
{
    LogInfo("PKCS11Manager::QuerySlots: Called");
    CK_FUNCTION_LIST* functions = g_current;
    if (!functions) {
        // No module was created successfully: nothing to ask.
        LogInfo("PKCS11Manager::QuerySlots: Falied to Called C_GetSlotList");
        return 0;
    }
    CallProgress progress{nullptr};
    return AcceptSlotQuery(functions, QueryModuleSlots(functions, slots, progress));
}

ProbeResult PKCS11Manager::ProbeWithinLimit(const std::wstring& modulePath)
{
    LogError("PKCS11Manager::Create: Called load LoadLibrary....");
    g_current = nullptr;
    if (auto call = StuckCall(modulePath))
        return {ProbeOutcome::NoAnswer, *call};

    struct Probed {
        OpenedModule module;
        SlotQuery query;
    };
    std::string hungIn;
    auto probed = RunWithinLimit<Probed>(
        [modulePath](CallProgress& progress) {
            Probed p;
            p.module = OpenModule(modulePath, progress);
            if (p.module.functions) {
                LogInfo("PKCS11Manager::QuerySlots: Called");
                SlotList scratch;  // slots are not kept
                p.query = QueryModuleSlots(p.module.functions, scratch, progress);
            }
            return p;
        },
        [&](const std::string& call) {
            hungIn = call;
            MarkModuleStuck(modulePath, call);
        },
        [modulePath](Probed& late) {
            // The call came back after all: the module is initialised and is
            // kept loaded like any other; the next listing may ask it again.
            if (late.module.functions)
                KeepLoadedUntilExit(std::move(late.module.library));
            ClearModuleStuck(modulePath);
        });
    if (!probed) {
        LogError("PKCS11Manager::Create");
        LogWarnText(" the module does not answer.\n");
        return {ProbeOutcome::NoAnswer, hungIn};
    }
    CK_FUNCTION_LIST* functions = probed->module.functions;
    if (!MakeCurrent(std::move(probed->module)))
        return {ProbeOutcome::NoToken, {}};
    return {AcceptSlotQuery(functions, probed->query) != 0 ? ProbeOutcome::ShowsToken : ProbeOutcome::NoToken, {}};
}
