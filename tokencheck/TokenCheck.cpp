/*
 * Diagnoses each provider source entry by loading its module, making the calls the enrolment
 * relies on and keeping every answer, then renders the findings as a text report. CheckModuleNow
 * makes the calls, CheckModule runs it within the module call limit and remembers modules that
 * hang, and CheckProviderSources checks each module file once and decides each entry's outcome
 * from ShowsToken and WhyNoToken. SlotCheck and ModuleCheck judge only from the stored answers, so
 * rendering never calls a module again.
 */
#include "tokencheck/TokenCheck.h"

#include <algorithm>
#include <map>
#include <sstream>

#include "platform/LibraryLoader.h"
#include "platform/ModuleIdentity.h"
#include "base/WideText.h"
#include "token/CkrName.h"
#include "token/ModuleCallLimit.h"
#include "token/ModuleStart.h"
#include "token/Pkcs11Module.h"
#include "token/RequiredFunctions.h"

namespace {

// A broken module may report any count; no real one has this many slots.
constexpr CK_ULONG MaxSlots = 4096;

std::string Rv(CK_RV rv)
{
    return GetCKRName(rv);
}

// C_GetSlotList in its two calls (count, then IDs), retried once if the
// count grew in between.
CK_RV SlotIds(CK_FUNCTION_LIST* f, CK_BBOOL tokenPresent, std::vector<CK_SLOT_ID>& ids)
{
    ids.clear();
    for (int attempt = 0; attempt < 2; ++attempt) {
        CK_ULONG count = 0;
        // With a null buffer the module only reports how many slots it has.
        CK_RV rv = f->C_GetSlotList(tokenPresent, nullptr, &count);
        if (rv != CKR_OK)
            return rv;
        // A count above MaxSlots is refused before anything is allocated and comes back as
        // CKR_GENERAL_ERROR.
        if (count > MaxSlots)
            return CKR_GENERAL_ERROR;
        ids.assign(count, 0);
        // With no slots the second call is skipped and ids is left empty.
        if (count == 0)
            return CKR_OK;
        rv = f->C_GetSlotList(tokenPresent, ids.data(), &count);
        // The count grew between the two calls, so the count is asked for again; two such answers
        // end in CKR_BUFFER_TOO_SMALL.
        if (rv == CKR_BUFFER_TOO_SMALL)
            continue;
        if (rv != CKR_OK)
            return rv;
        // The second call may report fewer IDs; the vector never grows past the buffer the module
        // filled.
        ids.resize(std::min<CK_ULONG>(count, ids.size()));
        return CKR_OK;
    }
    return CKR_BUFFER_TOO_SMALL;
}

std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

std::string Join(const std::vector<std::string>& parts, const char* separator)
{
    std::string text;
    for (const auto& part : parts)
        text += (text.empty() ? "" : separator) + part;
    return text;
}

}  // namespace

// Builds the PIN line of the report in a fixed order; for example, flags holding only
// CKF_TOKEN_INITIALIZED and CKF_USER_PIN_INITIALIZED give just "user PIN initialised". The user
// PIN part appears in one form or the other for any flags.
std::string PinStateText(CK_FLAGS flags)
{
    std::vector<std::string> parts;
    if (!(flags & CKF_TOKEN_INITIALIZED))
        parts.push_back("token not initialised");
    parts.push_back(flags & CKF_USER_PIN_INITIALIZED ? "user PIN initialised" : "user PIN not initialised");
    if (flags & CKF_USER_PIN_LOCKED)
        parts.push_back("user PIN locked");
    if (flags & CKF_USER_PIN_FINAL_TRY)
        parts.push_back("final try: one more wrong PIN locks it");
    if (flags & CKF_USER_PIN_COUNT_LOW)
        parts.push_back("PIN count low: a wrong PIN was entered since the last good one");
    if (flags & CKF_USER_PIN_TO_BE_CHANGED)
        parts.push_back("user PIN must be changed");
    if (flags & CKF_PROTECTED_AUTHENTICATION_PATH)
        parts.push_back("the PIN is entered on the reader");
    return Join(parts, "; ");
}

// Follows the order of reasons in TokenMechanisms::Lacking: no list, mechanism not listed,
// unreadable info, then the yes or no verdict with the stated size range.
std::string KeyPairGenerationText(const TokenMechanisms& m)
{
    if (m.listRv != CKR_OK)
        return "unknown: C_GetMechanismList returned " + Rv(m.listRv);
    if (!m.keyPairGeneration.listed)
        return "no (no CKM_RSA_PKCS_KEY_PAIR_GEN)";
    if (m.keyPairGeneration.infoRv)
        return "unknown: C_GetMechanismInfo returned " + Rv(*m.keyPairGeneration.infoRv);
    return std::string(m.CanGenerateKeyPair() ? "yes" : "no") + " (RSA key sizes " + m.KeySizeRange() + ")";
}

std::string SigningText(const TokenMechanisms& m)
{
    if (m.listRv != CKR_OK)
        return "unknown: C_GetMechanismList returned " + Rv(m.listRv);
    // Signing() already prefers CKM_SHA256_RSA_PKCS over CKM_RSA_PKCS, so the line names the one
    // way the enrolment would use.
    switch (m.Signing()) {
    case Sha256RsaSigning::OnToken:
        return "on the token (CKM_SHA256_RSA_PKCS)";
    case Sha256RsaSigning::ThroughRsaPkcs:
        return "through RSA-PKCS (CKM_RSA_PKCS over a SHA-256 digest made by the program)";
    case Sha256RsaSigning::No:
        break;
    }
    return "no";
}

bool SlotCheck::Blank() const
{
    // Only a token whose info was read can be blank; when C_GetTokenInfo failed, or was never
    // called, this gives false.
    return tokenPresent && tokenInfoRv == CKR_OK && !(tokenFlags & CKF_TOKEN_INITIALIZED);
}

std::string SlotCheck::CannotBeUsed() const
{
    // Without a token no other reason is given.
    if (!tokenPresent)
        return "no token is present";
    std::vector<std::string> why;
    // Of unreadable info, blank token, PIN not set and PIN locked, only the first that applies is
    // given; the mechanism verdict is added besides.
    if (tokenInfoRv != CKR_OK)
        why.push_back("it does not describe itself (C_GetTokenInfo returned " +
                      Rv(tokenInfoRv.value_or(CKR_GENERAL_ERROR)) + ")");
    else if (Blank())
        why.push_back("the token is not initialised");
    else if (!(tokenFlags & CKF_USER_PIN_INITIALIZED))
        why.push_back("its user PIN is not set");
    else if (tokenFlags & CKF_USER_PIN_LOCKED)
        why.push_back("its user PIN is locked");
    // Without a mechanism reading, no mechanism reason is added.
    if (mechanisms) {
        if (std::string lacking = mechanisms->Lacking(); !lacking.empty())
            why.push_back(lacking);
    }
    // Empty means the slot can be used; HasUsableToken relies on that.
    return Join(why, "; ");
}

std::vector<const SlotCheck*> ModuleCheck::Tokens() const
{
    std::vector<const SlotCheck*> tokens;
    for (const SlotCheck& slot : slotChecks)
        if (slot.tokenPresent)
            tokens.push_back(&slot);
    return tokens;
}

bool ModuleCheck::HasUsableToken() const
{
    // A module the listing would drop has no usable token, even when one of its slots looks fine.
    if (!ShowsToken())
        return false;
    for (const SlotCheck* slot : Tokens())
        if (slot->CannotBeUsed().empty())
            return true;
    return false;
}

bool ModuleCheck::ShowsToken() const
{
    // A module that did not answer is never judged from its partial answers.
    if (unansweredCall)
        return false;
    // Each step must have been reached and must have succeeded; an empty optional means the check
    // stopped before that call.
    if (!initializeRv || !ModuleStarted(*initializeRv) || !getInfoRv || *getInfoRv != CKR_OK)
        return false;
    if (!tokenSlotListRv || *tokenSlotListRv != CKR_OK || tokenSlots.empty())
        return false;
    // The listing drops a module that calls a slot of its token list empty.
    for (const SlotCheck& slot : slotChecks)
        for (CK_SLOT_ID id : tokenSlots)
            if (slot.id == id && slot.slotInfoRv == CKR_OK && !slot.tokenPresent)
                return false;
    return true;
}

std::string ModuleCheck::WhyNoToken() const
{
    // The reasons are tested in the order of CheckModuleNow's steps, so the first that applies
    // names the step where the check stopped.
    if (unansweredCall)
        return "the module does not answer: " + *unansweredCall + " did not return within " +
               ModuleCallLimitText() + " (the call is left to itself; the module is not called again)";
    // A refused library's loadError follows "module " directly; otherwise it is the loader's
    // message after "module does not load: ".
    if (!loaded)
        return (refused ? "module " : "module does not load: ") + loadError;
    if (!hasGetFunctionList)
        return "the library is no PKCS#11 module: it has no C_GetFunctionList";
    if (!getFunctionListRv || *getFunctionListRv != CKR_OK)
        return "C_GetFunctionList failed: " + Rv(getFunctionListRv.value_or(CKR_GENERAL_ERROR));
    if (!missingFunctions.empty())
        return "the module lacks functions the enrolment calls: " + Join(missingFunctions, ", ");
    // initializeRv is empty when the check stopped earlier, so it is judged only when present; the
    // same holds for the two tests after it.
    if (initializeRv && !ModuleStarted(*initializeRv))
        return "the module does not start: C_Initialize returned " + Rv(*initializeRv);
    if (getInfoRv && *getInfoRv != CKR_OK)
        return "the module does not answer C_GetInfo: " + Rv(*getInfoRv);
    if (tokenSlotListRv && *tokenSlotListRv != CKR_OK)
        return "its slots cannot be read: C_GetSlotList returned " + Rv(*tokenSlotListRv);
    // Reached only when C_GetSlotList for slots with a token succeeded.
    if (tokenSlots.empty())
        return "no token inserted";
    // What is left is ShowsToken's slot-info test; an empty result means the module shows a token.
    if (!ShowsToken())
        return "a slot the module lists with a token reports no token present";
    return {};
}

// The check itself, on the thread RunWithinLimit gives it; progress tells
// which call it is in.
ModuleCheck CheckModuleNow(const std::string& path, CallProgress& progress)
{
    ModuleCheck check;
    // progress is set before each module call, so a call that hangs is reported by this text.
    progress = "loading the module";
    LibraryHandle library = LibraryHandle::Open(path);
    if (!library) {
        check.loadError = library.error();
        check.refused = library.refused();
        return check;
    }
    check.loaded = true;
    auto getFunctionList = reinterpret_cast<CK_C_GetFunctionList>(library.Symbol("C_GetFunctionList"));
    // Without this entry point the library is no PKCS#11 module, and hasGetFunctionList stays
    // false.
    if (!getFunctionList)
        return check;
    check.hasGetFunctionList = true;
    CK_FUNCTION_LIST* f = nullptr;
    progress = "C_GetFunctionList";
    CK_RV rv = getFunctionList(&f);
    if (rv == CKR_OK && !f)
        rv = CKR_GENERAL_ERROR;  // success without a list is no success
    check.getFunctionListRv = rv;
    if (rv != CKR_OK)
        return check;
    check.missingFunctions = MissingFunctions(*f);
    // No function-list entry is called when any required entry is null, since calling a null entry
    // would end the process.
    if (!check.missingFunctions.empty())
        return check;

    // As the listing does (token/ModuleStart.h).
    check.initializeRv = StartModule(*f, progress);
    if (!ModuleStarted(*check.initializeRv))
        return check;  // the handle unloads the library
    // An initialised module stays loaded until the process ends.
    KeepLoadedUntilExit(std::move(library));

    CK_INFO info{};
    progress = "C_GetInfo";
    check.getInfoRv = f->C_GetInfo(&info);
    // getInfoRv was set just above, so it is safe to dereference it here.
    if (*check.getInfoRv != CKR_OK)
        return check;
    check.libraryDescription = TrimTokenText(info.libraryDescription, sizeof info.libraryDescription);
    check.libraryManufacturer = TrimTokenText(info.manufacturerID, sizeof info.manufacturerID);

    std::vector<CK_SLOT_ID> all;
    progress = "C_GetSlotList";
    // Both lists are asked for: all slots for the report, and slots with a token for ShowsToken.
    check.slotListRv = SlotIds(f, CK_FALSE, all);
    check.tokenSlotListRv = SlotIds(f, CK_TRUE, check.tokenSlots);
    // Every slot once: all slots, then any token slot the first list missed.
    for (CK_SLOT_ID id : check.tokenSlots)
        if (std::find(all.begin(), all.end(), id) == all.end())
            all.push_back(id);
    for (CK_SLOT_ID id : all) {
        SlotCheck slot;
        slot.id = id;
        CK_SLOT_INFO slotInfo{};
        progress = "C_GetSlotInfo";
        // A failed C_GetSlotInfo leaves tokenPresent false, so that slot gets no token or
        // mechanism calls.
        slot.slotInfoRv = f->C_GetSlotInfo(id, &slotInfo);
        if (slot.slotInfoRv == CKR_OK) {
            slot.description = TrimTokenText(slotInfo.slotDescription, sizeof slotInfo.slotDescription);
            slot.tokenPresent = (slotInfo.flags & CKF_TOKEN_PRESENT) != 0;
        }
        if (slot.tokenPresent) {
            CK_TOKEN_INFO token{};
            progress = "C_GetTokenInfo";
            slot.tokenInfoRv = f->C_GetTokenInfo(id, &token);
            if (*slot.tokenInfoRv == CKR_OK) {
                slot.label = TrimTokenText(token.label, sizeof token.label);
                slot.manufacturer = TrimTokenText(token.manufacturerID, sizeof token.manufacturerID);
                slot.model = TrimTokenText(token.model, sizeof token.model);
                slot.serial = TrimTokenText(token.serialNumber, sizeof token.serialNumber);
                slot.tokenFlags = token.flags;
            }
            // What the enrolment will need of it, read as the download does
            // before a key is made.
            progress = "C_GetMechanismList";
            slot.mechanisms = ReadTokenMechanisms(f, id);
        }
        check.slotChecks.push_back(std::move(slot));
    }
    return check;
}

ModuleCheck CheckModule(const std::string& path)
{
    const std::wstring modulePath = Utf8ToWide(path);
    ModuleCheck check;
    // A module that hung earlier is not called again; its hanging call is reported as if it had
    // just timed out, with loaded set as the time-out handler sets it.
    if (auto call = StuckCall(modulePath)) {
        check.loaded = true;
        check.unansweredCall = *call;
        return check;
    }
    // The check runs within the module call limit. The second callback runs when the limit passes
    // and marks the module stuck, so later checks report it without calling it.
    auto done = RunWithinLimit<ModuleCheck>(
        [path](CallProgress& progress) { return CheckModuleNow(path, progress); },
        [&](const std::string& call) {
            check.loaded = true;
            check.unansweredCall = call;
            MarkModuleStuck(modulePath, call);
        },
        // A late answer: the module is usable again (an initialised one was
        // kept loaded by the check itself).
        [modulePath](ModuleCheck&) { ClearModuleStuck(modulePath); });
    // done is empty after a time-out, and the check holding only the unanswered call is returned.
    return done ? std::move(*done) : check;
}

TokenCheckReport CheckProviderSources(const ProviderSources& sources)
{
    TokenCheckReport report;
    report.notes = sources.notes;
    // Keyed by resolved path, so that one module reached through links or through several entries
    // is checked once; the value is the report index of the entry that checked it.
    std::map<std::filesystem::path, int> tried;  // resolved module -> entry that tried it
    for (const ProviderSourceEntry& entry : sources.entries) {
        EntryCheck check;
        check.entry = entry;
        const int index = static_cast<int>(report.entries.size());
        const ModuleCheck* module = nullptr;
        // Only an entry that is tried and names both a supported provider and a module gets a
        // module check.
        if (entry.skipped.empty() && !entry.modulePath.empty() && !entry.providerName.empty()) {
            const auto resolved = ResolvedModulePath(entry.modulePath);
            auto found = tried.find(resolved);
            if (found == tried.end()) {
                check.module = CheckModule(WideToUtf8(entry.modulePath));
                module = &*check.module;
                tried.emplace(resolved, index);
            } else {
                // The later entry is judged from the earlier entry's check and points back to it
                // instead of repeating it.
                check.sameModuleAs = found->second;
                module = &*report.entries[found->second].module;
            }
        }
        const std::string name = WideToUtf8(entry.providerName);
        if (!module) {
            check.outcome = "not listed: " + (entry.skipped.empty() ? std::string("no module to try") : entry.skipped);
        } else if (!module->ShowsToken()) {
            check.outcome = "not listed: " + module->WhyNoToken();
        } else if (report.listed.count(entry.providerName)) {
            check.outcome = "not added: " + Quoted(name) + " is listed already through an earlier entry";
        } else {
            check.listed = true;
            report.listed.emplace(entry.providerName, entry.modulePath);
            check.outcome = "listed as " + Quoted(name);
        }
        report.entries.push_back(std::move(check));
    }
    return report;
}

TokenCheckReport RunTokenCheck(const ProviderLocations& locations)
{
    return CheckProviderSources(CollectProviderSources(locations));
}

// Entries are numbered from 1, and the "Same module as" lines use the same numbers.
std::string RenderTokenCheck(const TokenCheckReport& report)
{
    std::ostringstream out;
    out << "Quillet token check\n";
    out << "Sources:\n";
    for (const std::string& note : report.notes)
        out << "  " << note << "\n";
    if (report.entries.empty())
        out << "  no provider entry found in any source\n";

    for (std::size_t i = 0; i < report.entries.size(); ++i) {
        const EntryCheck& check = report.entries[i];
        const ProviderSourceEntry& entry = check.entry;
        out << "\n[" << i + 1 << "] " << SourceKindText(entry.kind) << ": " << Quoted(entry.origin) << "\n";
        if (!entry.providerName.empty())
            out << "    Provider: " << WideToUtf8(entry.providerName) << "\n";
        if (!entry.modulePath.empty())
            out << "    Module: " << WideToUtf8(entry.modulePath) << "\n";
        // A shared module's details are not repeated; only the reference and this entry's own
        // result are shown.
        if (check.sameModuleAs >= 0) {
            out << "    Same module as [" << check.sameModuleAs + 1 << "]: tried once\n";
        } else if (check.module) {
            const ModuleCheck& m = *check.module;
            if (m.unansweredCall) {
                out << "    Does not answer: " << *m.unansweredCall << " did not return within "
                    << ModuleCallLimitText() << "\n";
                out << "    Result: " << check.outcome << "\n";
                // The result is printed here and the loop moves on, so no partial answers are
                // shown and the closing Result line is not printed twice.
                continue;
            }
            // A refused load's loadError is printed as it stands, without the "no: " prefix.
            out << "    Loads: " << (m.loaded ? "yes" : m.refused ? m.loadError : "no: " + m.loadError) << "\n";
            if (m.loaded)
                out << "    C_GetFunctionList: "
                    << (!m.hasGetFunctionList ? std::string("not exported")
                                              : Rv(m.getFunctionListRv.value_or(CKR_GENERAL_ERROR)))
                    << "\n";
            if (!m.missingFunctions.empty())
                out << "    Missing functions: " << Join(m.missingFunctions, ", ") << "\n";
            // Each of these lines appears only when the check reached that call.
            if (m.initializeRv) {
                out << "    C_Initialize: " << Rv(*m.initializeRv);
                if (*m.initializeRv == CKR_CRYPTOKI_ALREADY_INITIALIZED)
                    out << " (started already in this process: used as it is)";
                out << "\n";
            }
            if (m.getInfoRv) {
                out << "    C_GetInfo: " << Rv(*m.getInfoRv);
                if (*m.getInfoRv == CKR_OK)
                    out << " (" << Quoted(m.libraryDescription) << " by " << Quoted(m.libraryManufacturer) << ")";
                out << "\n";
            }
            if (m.slotListRv)
                out << "    C_GetSlotList (all slots): " << Rv(*m.slotListRv) << "\n";
            if (m.tokenSlotListRv)
                out << "    C_GetSlotList (slots with a token): " << Rv(*m.tokenSlotListRv) << ", "
                    << m.tokenSlots.size() << " slot(s)\n";
            for (const SlotCheck& slot : m.slotChecks) {
                out << "    Slot " << slot.id;
                // A slot whose info failed shows only that failure, and its Result line is
                // skipped.
                if (slot.slotInfoRv != CKR_OK) {
                    out << ": C_GetSlotInfo returned " << Rv(slot.slotInfoRv) << "\n";
                    continue;
                }
                out << " " << Quoted(slot.description) << ": " << (slot.tokenPresent ? "token present" : "no token")
                    << "\n";
                // tokenInfoRv is empty for slots without a token, so those slots get neither line.
                if (slot.tokenInfoRv && *slot.tokenInfoRv != CKR_OK)
                    out << "      C_GetTokenInfo: " << Rv(*slot.tokenInfoRv) << "\n";
                else if (slot.tokenInfoRv) {
                    out << "      Token: label " << Quoted(slot.label) << ", model " << Quoted(slot.model)
                        << ", serial " << Quoted(slot.serial) << ", maker " << Quoted(slot.manufacturer) << "\n";
                    out << "      PIN: " << PinStateText(slot.tokenFlags) << "\n";
                }
                if (slot.mechanisms) {
                    out << "      RSA 2048 key pair generation: " << KeyPairGenerationText(*slot.mechanisms) << "\n";
                    out << "      SHA-256 RSA signing: " << SigningText(*slot.mechanisms) << "\n";
                }
                // The slot's verdict is worked out from its stored answers, as HasUsableToken
                // does.
                const std::string cannot = slot.CannotBeUsed();
                out << "      Result: " << (cannot.empty() ? std::string("can be used") : "cannot be used: " + cannot)
                    << "\n";
            }
        }
        out << "    Result: " << check.outcome << "\n";
    }

    out << "\nProvider list:\n";
    // An empty list means no entry reached the "listed as" outcome.
    if (report.listed.empty())
        out << "  (empty: no supported provider shows a token)\n";
    for (const auto& [name, path] : report.listed)
        out << "  " << WideToUtf8(name) << " -> " << WideToUtf8(path) << "\n";
    return out.str();
}
