#include "token/Pkcs11Manager.h"

#include <algorithm>
#include <string_view>

#include "log/Log.h"
#include "platform/LibraryLoader.h"
#include "token/Pkcs11Module.h"
#include "token/RequiredFunctions.h"
#include "token/WideText.h"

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
    LibraryHandle library = LibraryHandle::Open(WideToUtf8(modulePath));
    if (!library) {
        LogError("PKCS11Manager::Create: Unable to load the supplied PKCS11 module.\n");
        return nullptr;
    }
    auto getFunctionList = reinterpret_cast<CK_C_GetFunctionList>(library.Symbol("C_GetFunctionList"));
    if (!getFunctionList) {
        LogError("PKCS11Manager::Create: GetProcAddress on C_GetFunctionList failed.\n");
        return nullptr;  // the handle unloads the library
    }

    CK_FUNCTION_LIST* functions = nullptr;
    const char* reason = nullptr;
    if (getFunctionList(&functions) != CKR_OK || functions == nullptr || !HasEveryFunctionUsed(*functions)) {
        reason = " failed to called C_GetFunctionList.\n";
    } else {
        // Ends an initialisation of this module left from an earlier Create.
        functions->C_Finalize(nullptr);
        if (functions->C_Initialize(nullptr) != CKR_OK) {
            reason = " failed to called C_Initialize.\n";
        } else {
            CK_INFO info{};
            if (functions->C_GetInfo(&info) != CKR_OK)
                reason = " failed to called C_GetInfo.\n";
        }
    }
    if (reason) {
        LogError("PKCS11Manager::Create");
        LogWarnText(reason);
        return nullptr;  // the handle unloads the library
    }

    g_current = functions;
    // An initialised module stays loaded until the process ends.
    KeepLoadedUntilExit(std::move(library));
    if (!g_instance)
        g_instance = std::make_shared<PKCS11Manager>();
    return g_instance;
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
    CK_ULONG count = 0;
    if (functions->C_GetSlotList(CK_TRUE, nullptr, &count) != CKR_OK) {
        LogInfo("PKCS11Manager::QuerySlots: Falied to Called C_GetSlotList");
        return 0;
    }
    if (count == 0) {
        g_instance.reset();
        return 0;
    }
    std::vector<CK_SLOT_ID> ids(count);
    if (functions->C_GetSlotList(CK_TRUE, ids.data(), &count) != CKR_OK) {
        LogInfo("PKCS11Manager::QuerySlots: Falied to Called C_GetSlotList");
        return 0;
    }
    // A module may report fewer IDs the second time, never more.
    count = std::min<CK_ULONG>(count, ids.size());
    if (count == 0)
        return 0;

    for (CK_ULONG i = 0; i < count; ++i) {
        g_slotFunctions = functions;
        CK_SLOT_INFO info{};
        if (functions->C_GetSlotInfo(ids[i], &info) != CKR_OK) {
            LogInfo("Failed to called C_GetSlotInfo...");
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
            return 0;
        slots.push_back(std::move(slot));
    }
    return count;
}
