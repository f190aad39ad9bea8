/*
 * Turns a TokenCheckReport into the rows a subscriber reads, one per entry or, for a listed entry
 * with its own module, one per token shown. Each entry's module is its own tried module, or else
 * that of the earlier entry it shares a module with. The status then comes from a fixed chain: not
 * tried, shows no token, not listed, listed through a shared module, and otherwise per-token rows.
 * User mappings whose name matches a p11-kit entry's origin mark that entry's first row for
 * removal. Mappings that match no entry get a NotRead row at the end.
 */
#include "tokencheck/TokenCheckRows.h"

#include <algorithm>
#include <cctype>

#include "base/WideText.h"
#include "token/ModuleCallLimit.h"
#include "token/ModuleStart.h"

namespace {

// Capitalises the first letter and adds a full stop unless the text already ends in one, so "not
// tried" becomes "Not tried.". Empty text stays empty.
std::string Sentence(std::string text)
{
    if (text.empty())
        return text;
    text.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(text.front())));
    if (text.back() != '.')
        text += '.';
    return text;
}

std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// The module path is added only when, as UTF-8, it differs from the origin, so a source whose
// origin is its own library path is not named twice.
std::string SourceLine(const ProviderSourceEntry& entry)
{
    std::string line = SourceKindText(entry.kind) + " " + Quoted(entry.origin);
    if (!entry.modulePath.empty() && WideToUtf8(entry.modulePath) != entry.origin)
        line += ", module " + WideToUtf8(entry.modulePath);
    return line;
}

// An unread token info, whether it failed or was never asked for, falls back to the slot id.
// Otherwise the model and serial go in brackets, so label L, model M and serial 7 give Token "L"
// (M, serial 7).
std::string TokenLine(const SlotCheck& slot)
{
    if (slot.tokenInfoRv != CKR_OK)
        return "Token in slot " + std::to_string(slot.id);
    std::string line = "Token " + Quoted(slot.label);
    std::vector<std::string> details;
    if (!slot.model.empty())
        details.push_back(slot.model);
    if (!slot.serial.empty())
        details.push_back("serial " + slot.serial);
    for (std::size_t i = 0; i < details.size(); ++i)
        line += (i == 0 ? " (" : ", ") + details[i];
    return details.empty() ? line : line + ")";
}

// What a usable token offers, in words.
std::string Offers(const SlotCheck& slot)
{
    // Empty when the mechanisms were not read.
    if (!slot.mechanisms)
        return {};
    const TokenMechanisms& m = *slot.mechanisms;
    std::string text = "It makes 2048-bit RSA key pairs (RSA key sizes " + m.KeySizeRange() + ") and signs with SHA-256 ";
    text += m.Signing() == Sha256RsaSigning::OnToken ? "on the token." : "through RSA-PKCS.";
    return text;
}

// A p11-kit module that names no provider but has a library, and was not refused. rfind with
// position 0 tests whether skipped starts with "refused".
bool MappedModuleEntry(const ProviderSourceEntry& entry)
{
    return entry.kind == ProviderSourceKind::P11Kit && entry.providerName.empty() && !entry.modulePath.empty() &&
           entry.skipped.rfind("refused", 0) != 0;
}

// The first mapping with exactly this name, or null when none matches.
const UserModuleMapping* MappingNamed(const std::vector<UserModuleMapping>& mappings, const std::string& name)
{
    for (const UserModuleMapping& mapping : mappings)
        if (mapping.name == name)
            return &mapping;
    return nullptr;
}

// The module-level status of a tried module that shows no token.
RowStatus ModuleStatus(const ModuleCheck& m)
{
    // An unanswered call is checked first, because every later field is then unknown.
    if (m.unansweredCall)
        return RowStatus::NoAnswer;
    if (!m.loaded)
        return m.refused ? RowStatus::Refused : RowStatus::NotLoaded;
    // A loaded library without a usable function list, or with entries the enrolment needs left
    // empty, counts as not loaded.
    if (!m.hasGetFunctionList || m.getFunctionListRv != CKR_OK || !m.missingFunctions.empty())
        return RowStatus::NotLoaded;
    if (!m.initializeRv || !ModuleStarted(*m.initializeRv) || m.getInfoRv != CKR_OK || m.tokenSlotListRv != CKR_OK)
        return RowStatus::NotWorking;
    // Reached only when every call succeeded. No token slots gives NoToken, and any other case of
    // showing no token is NotWorking.
    return m.tokenSlots.empty() ? RowStatus::NoToken : RowStatus::NotWorking;
}

// Only NoAnswer and NoToken have their own advice. Every other status reuses the module's own
// reason, put as a sentence.
std::string ModuleExplanation(const ModuleCheck& m, RowStatus status)
{
    switch (status) {
    case RowStatus::NoAnswer:
        return "The module did not answer within " + ModuleCallLimitText() + " (it is stuck in " +
               m.unansweredCall.value_or("a call") +
               "). Unplug the token and plug it in again, then check again; if it still does not answer, restart "
               "the computer.";
    case RowStatus::NoToken:
        return "The module works, but shows no token. Insert the token and check again.";
    default:
        return Sentence(m.WhyNoToken());
    }
}

}  // namespace

std::string RowStatusText(RowStatus status)
{
    switch (status) {
    case RowStatus::Ready:
        return "Ready";
    case RowStatus::CannotBeUsed:
        return "Cannot be used";
    case RowStatus::NoToken:
        return "No token";
    case RowStatus::NotLoaded:
        return "Not loaded";
    case RowStatus::NotWorking:
        return "Not working";
    case RowStatus::NoAnswer:
        return "Does not answer";
    case RowStatus::NotSupported:
        return "Not supported";
    case RowStatus::Refused:
        return "Refused";
    case RowStatus::ListedAlready:
        return "Listed already";
    case RowStatus::NotRead:
        return "Not read";
    case RowStatus::Skipped:
        return "Skipped";
    }
    // Reached only for a value outside the named enumerators.
    return "Skipped";
}

std::vector<TokenCheckRow> TokenCheckRows(const TokenCheckReport& report,
                                          const std::vector<UserModuleMapping>& mappings)
{
    std::vector<TokenCheckRow> rows;
    std::vector<std::string> seenMappings;
    for (const EntryCheck& check : report.entries) {
        const ProviderSourceEntry& entry = check.entry;
        const std::string provider = WideToUtf8(entry.providerName);
        TokenCheckRow row;
        row.title = provider.empty() ? entry.origin : provider;
        row.source = SourceLine(entry);
        row.moduleName = entry.origin;
        row.library = WideToUtf8(entry.modulePath);
        // Only p11-kit entries are matched against mappings, by origin. A match is recorded so the
        // closing loop does not add a second NotRead row for it, and it also replaces the source
        // line.
        const UserModuleMapping* ownMapping =
            entry.kind == ProviderSourceKind::P11Kit ? MappingNamed(mappings, entry.origin) : nullptr;
        if (ownMapping) {
            seenMappings.push_back(ownMapping->name);
            row.action = RowAction::RemoveMapping;
            row.source = "your mapping " + Quoted(entry.origin) + " (" + ownMapping->file.string() + "), module " +
                         ownMapping->library;
        }
        // Marks where this entry's rows begin, for the removal cleanup after the branches.
        const std::size_t firstRow = rows.size();

        // An entry that was not tried itself but shares a module with an earlier entry is judged
        // by that earlier entry's check.
        const ModuleCheck* module = check.module ? &*check.module
                                    : check.sameModuleAs >= 0 ? &*report.entries[check.sameModuleAs].module
                                                              : nullptr;
        if (!module) {
            // Untried entries are sorted by their skipped text. A "refused" prefix comes first, so
            // a refused p11-kit module is never offered a mapping.
            if (entry.skipped.rfind("refused", 0) == 0) {
                row.status = RowStatus::Refused;
                row.explanation = Sentence(entry.skipped);
            } else if (MappedModuleEntry(entry)) {
                row.status = RowStatus::NotSupported;
                // The mapping is looked up under the name MappingNameFor gives the origin, not
                // under the origin itself. When there is none, the row offers to make one.
                const UserModuleMapping* mapped = MappingNamed(mappings, MappingNameFor(entry.origin));
                if (mapped) {
                    row.explanation = "It names none of the supported providers. You have mapped it to " +
                                      Quoted(mapped->provider) + " for this program (see " +
                                      Quoted(mapped->name) + ").";
                } else {
                    row.explanation = "Registered with p11-kit, but it names none of the supported providers, so "
                                      "it is not listed. If it serves your token, choose its provider to map it, "
                                      "for you and this program only.";
                    row.action = RowAction::MapToProvider;
                }
            } else if (entry.skipped.find("not one of the supported providers") != std::string::npos) {
                row.status = RowStatus::NotSupported;
                row.explanation = Sentence(entry.skipped);
            } else {
                row.status = RowStatus::Skipped;
                // An entry skipped with no reason still gets a sentence: "Not tried.".
                row.explanation = Sentence(entry.skipped.empty() ? "not tried" : entry.skipped);
            }
            rows.push_back(std::move(row));
        } else if (!module->ShowsToken()) {
            row.status = ModuleStatus(*module);
            row.explanation = ModuleExplanation(*module, row.status);
            // Prefixes the explanation with the earlier entry's origin, so the reader knows the
            // result is shared.
            if (check.sameModuleAs >= 0)
                row.explanation = "The same module as " + Quoted(report.entries[check.sameModuleAs].entry.origin) +
                                  ". " + row.explanation;
            rows.push_back(std::move(row));
        } else if (!check.listed) {
            row.status = RowStatus::ListedAlready;
            // Keeps only the reason after the first ": " in the outcome.
            row.explanation = Sentence(check.outcome.substr(check.outcome.find(':') + 2));
            rows.push_back(std::move(row));
        } else if (check.sameModuleAs >= 0) {
            // The status reflects every token the shared module shows, since those tokens are
            // described on the earlier entry's rows.
            row.status = module->HasUsableToken() ? RowStatus::Ready : RowStatus::CannotBeUsed;
            row.explanation = "Listed as " + Quoted(provider) + ", through the same module as " +
                              Quoted(report.entries[check.sameModuleAs].entry.origin) +
                              ": its tokens are described there.";
            rows.push_back(std::move(row));
        } else {
            // Adding bools counts the blank tokens as 0 or 1 each.
            int blank = 0;
            for (const SlotCheck* slot : module->Tokens())
                blank += slot->Blank();
            const std::string blankNote =
                blank == 0 ? std::string()
                           : " The module also shows " + std::to_string(blank) +
                                 (blank == 1 ? " blank token" : " blank tokens") +
                                 " (not initialised), which the enrolment passes over.";
            for (const SlotCheck* slot : module->Tokens()) {
                // Blank tokens are dropped unless every token is blank, so such a module still
                // gets rows. With three tokens, one blank, two rows appear, each noting one blank
                // token. With two tokens, both blank, two rows appear without the note.
                if (slot->Blank() && blank < static_cast<int>(module->Tokens().size()))
                    continue;
                // Each token row starts from a copy of the entry row, keeping its title, source,
                // action and names.
                TokenCheckRow tokenRow = row;
                tokenRow.token = TokenLine(*slot);
                const std::string cannot = slot->CannotBeUsed();
                if (cannot.empty()) {
                    tokenRow.status = RowStatus::Ready;
                    tokenRow.explanation = "Listed as " + Quoted(provider) + ". " + Offers(*slot) + " PIN: " +
                                           PinStateText(slot->tokenFlags) + ".";
                } else {
                    tokenRow.status = RowStatus::CannotBeUsed;
                    tokenRow.explanation = "Listed as " + Quoted(provider) + ", but the enrolment cannot use this token: " +
                                           cannot + ".";
                }
                // The blank note appears only on non-blank rows, since a blank row would be
                // describing itself.
                if (!slot->Blank())
                    tokenRow.explanation += blankNote;
                rows.push_back(std::move(tokenRow));
            }
        }
        // Only the first row of an entry offers the removal.
        for (std::size_t i = firstRow + 1; i < rows.size(); ++i)
            if (rows[i].action == RowAction::RemoveMapping)
                rows[i].action = RowAction::None;
    }
    // Mapping files the module list does not hold.
    for (const UserModuleMapping& mapping : mappings) {
        // Skips mappings already matched to an entry above.
        if (std::find(seenMappings.begin(), seenMappings.end(), mapping.name) != seenMappings.end())
            continue;
        TokenCheckRow row;
        // Falls back to the mapping's name when it records no provider.
        row.title = mapping.provider.empty() ? mapping.name : mapping.provider;
        row.status = RowStatus::NotRead;
        row.explanation = "Your mapping " + Quoted(mapping.name) + " is not among the modules registered with "
                          "p11-kit, so nothing is listed through it.";
        row.source = "your mapping " + Quoted(mapping.name) + " (" + mapping.file.string() + "), module " +
                     mapping.library;
        row.action = RowAction::RemoveMapping;
        row.moduleName = mapping.name;
        rows.push_back(std::move(row));
    }
    return rows;
}
