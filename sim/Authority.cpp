/*
 * Simulates the certificate service by keeping, for each application ID, the loaded record and
 * what has happened to it. Answer takes the lock, counts the operation and dispatches to one
 * handler per operation. Each handler finds the entry, checks the secure code and then changes the
 * state. Every refusal is counted on its entry, or in unknownRefusals_ when no entry matched, and
 * is returned as a Failure reply rather than thrown. Calls after ValidateLogin need that login's
 * code, DownloadConfirmation needs an earlier download, and SubscriberReject is refused once one
 * exists.
 */
#include "sim/Authority.h"

#include "sim/SecureCode.h"

#include <openssl/crypto.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace sim {

namespace {

const char* const BadCredentials = "Invalid Application ID or Challenge Code.";
const char* const BadSecureCode = "Invalid secure code.";
const char* const NoSession = "Session expired. Please login again.";
const char* const UnknownApplication = "Application not found.";

// Lengths are compared first and can differ quickly; equal-length contents go through
// CRYPTO_memcmp, whose time does not depend on where the bytes differ.
bool SameSecret(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The application ID sent as xsd:double, as the digits of a record ID.
std::optional<std::string> IdFromNumber(const std::optional<std::string>& text)
{
    if (!text || text->empty())
        return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(text->c_str(), &end);
    // Accepts only whole numbers from 1 up to 999999999 with nothing after them: "42", "42.0" and
    // "4.2E1" all give 42, while "42x", "0", "1.5" and "inf" give no ID.
    if (end != text->c_str() + text->size() || !std::isfinite(v) || v < 1 || v >= 1e9 || v != std::floor(v))
        return std::nullopt;
    char buf[32];
    // %.0f prints without decimals or exponent, so 42.0 becomes "42", the text form entries_ is
    // keyed by.
    std::snprintf(buf, sizeof buf, "%.0f", v);
    return std::string(buf);
}

int ValidityYears(const ApplicationRecord& r)
{
    // atoi gives 0 for non-numeric text, so "abc" and "7" both fall back to 2 years while "3"
    // stays 3.
    const int years = std::atoi(r.Field("DURATIONOFCERTIFICATE").c_str());
    return years >= 1 && years <= 5 ? years : 2;
}

void Collect(const std::optional<std::vector<RemarkItem>>& items, std::vector<std::string>& names,
             std::string& flags)
{
    if (!items)
        return;
    // A missing member reads as empty, so each item still adds one name and one flag slot: flags
    // "Y" and missing give "Y,".
    const auto member = [](const RemarkItem& item, const char* name) {
        auto it = item.find(name);
        return it == item.end() ? std::string() : it->second;
    };
    for (size_t i = 0; i < items->size(); ++i) {
        names.push_back(member((*items)[i], "FIELDNAME"));
        flags += (i ? "," : "") + member((*items)[i], "REJECTEDFLAG");
    }
}

}  // namespace

Authority::Authority(std::vector<ApplicationRecord> records) : initial_(std::move(records))
{
    Reset();
}

void Authority::Reset()
{
    std::lock_guard lock(mutex_);
    entries_.clear();
    // State starts empty except Downloaded, copied from the record, so an application loaded as
    // downloaded refuses downloads and rejections; a duplicate Id keeps the last record.
    for (const ApplicationRecord& r : initial_) {
        Entry e{r, {}};
        e.State.Downloaded = r.Downloaded;
        entries_[r.Id] = std::move(e);
    }
    calls_.clear();
    unknownRefusals_ = 0;
}

Authority::Entry* Authority::FindByText(const std::string& idText)
{
    auto it = entries_.find(idText);
    // The pointer stays valid while the caller holds mutex_, since only Reset, under the same
    // lock, removes entries.
    return it == entries_.end() ? nullptr : &it->second;
}

Authority::Entry* Authority::FindByNumber(const std::optional<std::string>& number)
{
    // ValidateLogin looks its ID up as text instead, so "42.0" finds entry 42 here but not there.
    const auto id = IdFromNumber(number);
    return id ? FindByText(*id) : nullptr;
}

ServiceReturn Authority::Refuse(Entry* e, const std::string& message)
{
    if (e)
        ++e->State.Refusals;
    else
        ++unknownRefusals_;
    return ServiceReturn::Failure(message);
}

std::optional<ServiceReturn> Authority::CheckSession(Entry* e, const std::optional<std::string>& code)
{
    // Checks run in order: unknown ID, a code not valid for this ID, then a valid code other than
    // the stored login code. A valid code before any login gets NoSession.
    if (!e)
        return Refuse(e, UnknownApplication);
    if (!code || CheckSecureCode(*code, e->Record.Id) != CodeCheck::Ok)
        return Refuse(e, BadSecureCode);
    // Later calls carry the code of the accepted login.
    if (e->State.LoginCode.empty() || !SameSecret(*code, e->State.LoginCode))
        return Refuse(e, NoSession);
    return std::nullopt;
}

ServiceReturn Authority::Answer(const SoapRequest& r)
{
    std::lock_guard lock(mutex_);
    // Every request is counted, including names that fall through to the final failure.
    ++calls_[r.Operation];
    if (r.Operation == "ValidateLogin")
        return ValidateLogin(r);
    if (r.Operation == "FetchDNDetails")
        return FetchDNDetails(r);
    if (r.Operation == "DownloadCertificate")
        return DownloadCertificate(r);
    if (r.Operation == "SubscriberReject")
        return SubscriberReject(r);
    if (r.Operation == "DownloadConfirmation")
        return DownloadConfirmation(r);
    // ValidateRetialLogin: retail logins are not offered by this authority.
    return ServiceReturn::Failure("Retail login is not available.");
}

ServiceReturn Authority::ValidateLogin(const SoapRequest& r)
{
    Entry* e = FindByText(r.Value("strUserID").value_or(""));
    if (!e || !SameSecret(r.Value("strPassword").value_or(""), e->Record.ChallengeCode))
        return Refuse(e, BadCredentials);
    const std::string code = r.Value("TavrinSecurePassword").value_or("");
    if (CheckSecureCode(code, e->Record.Id) != CodeCheck::Ok)
        return Refuse(e, BadSecureCode);
    // Each accepted login replaces LoginCode, so the codes of earlier logins stop passing
    // CheckSession.
    ++e->State.Logins;
    e->State.LoginCode = code;
    return ServiceReturn::Success();
}

ServiceReturn Authority::FetchDNDetails(const SoapRequest& r)
{
    Entry* e = FindByNumber(r.Value("ApplicationID"));
    if (auto refused = CheckSession(e, r.Value("TavrinSecurePassword")))
        return *refused;
    ++e->State.DnFetches;
    ServiceReturn out = ServiceReturn::Success();
    out.Application = e->Record;
    return out;
}

ServiceReturn Authority::DownloadCertificate(const SoapRequest& r)
{
    Entry* e = FindByNumber(r.Value("ApplicationID"));
    if (auto refused = CheckSession(e, r.Value("TavrinSecurePwd")))
        return *refused;
    // Rejection is checked first, so a rejected application gets the rejection message even when
    // Downloaded is also set.
    if (e->State.Rejected)
        return Refuse(e, "The application was rejected by the subscriber.");
    if (e->State.Downloaded)
        return Refuse(e, "Certificate already downloaded for this application.");

    const ApplicationRecord& rec = e->Record;
    Issued issued;
    if (rec.IsEncryption()) {
        const std::string password = r.Value("EncryptionPWD").value_or("");
        if (password.empty())
            return Refuse(e, "Encryption password is required.");
        issued = ca_.IssuePkcs12(rec.Field("CommonName"), rec.Field("EmailID"), rec.Field("Organization"),
                                 rec.Field("OrganizationUnit"), rec.Field("COUNTRYCODE"), password,
                                 ValidityYears(rec));
    } else {
        const std::string request = r.Value("strPKS10").value_or("");
        if (request.empty())
            return Refuse(e, "The certificate request is missing.");
        issued = ca_.IssueForRequest(request, rec.Field("CommonName"), ValidityYears(rec));
    }
    // An issuing error becomes the refusal text and records no download event.
    if (!issued.Error.empty())
        return Refuse(e, issued.Error);

    DownloadEvent ev;
    ev.CertificateType = rec.IsEncryption() ? "Encryption" : "Signing";
    ev.CspSelected = r.Value("CSPSelected").value_or("");
    ev.IpAddress = r.Value("strIPAddress").value_or("");
    ev.HostDetails = r.Value("strHostdetails").value_or("");
    ev.Subject = issued.Subject;
    Collect(r.Remarks, ev.FieldNames, ev.RejectedFlags);
    // Only the confirmation closes the application: until then the subscriber
    // may not have the certificate (a failed save, a token that refused it),
    // so a repeated download is answered.
    e->State.Downloads.push_back(std::move(ev));

    ServiceReturn out = ServiceReturn::Success();
    out.StringValue = std::move(issued.Base64);
    // Only signing replies mark the value as a certificate; for encryption it is the base64 from
    // IssuePkcs12.
    out.ValueIsCertificate = !rec.IsEncryption();
    return out;
}

ServiceReturn Authority::SubscriberReject(const SoapRequest& r)
{
    Entry* e = FindByNumber(r.Value("ApplicationID"));
    if (auto refused = CheckSession(e, r.Value("TavrinSecurePwd")))
        return *refused;
    // Any returned download blocks rejection, even one never confirmed.
    if (e->State.Downloaded || !e->State.Downloads.empty())
        return Refuse(e, "Certificate already downloaded for this application.");
    if (e->State.Rejected)
        return Refuse(e, "The application was already rejected.");
    if (!r.Remarks || r.Remarks->empty())
        return Refuse(e, "Rejection remarks are missing.");

    RejectionEvent ev;
    // Only the first item's REMARKS is kept; names and flags come from every item.
    auto remark = r.Remarks->front().find("REMARKS");
    ev.Remark = remark == r.Remarks->front().end() ? std::string() : remark->second;
    Collect(r.Remarks, ev.FieldNames, ev.RejectedFlags);
    e->State.Rejections.push_back(std::move(ev));
    e->State.Rejected = true;
    return ServiceReturn::Success();
}

ServiceReturn Authority::DownloadConfirmation(const SoapRequest& r)
{
    Entry* e = FindByNumber(r.Value("ApplicationID"));
    // There is no session check here: any code valid for this ID is accepted, not only the
    // login's.
    if (!e)
        return Refuse(e, UnknownApplication);
    // The confirmation code is made afresh from the application ID of the DN
    // details, not the login code.
    if (CheckSecureCode(r.Value("TavrinSecurePassword").value_or(""), e->Record.Id) != CodeCheck::Ok)
        return Refuse(e, BadSecureCode);
    if (e->State.Downloads.empty())
        return Refuse(e, "No certificate was downloaded for this application.");
    // Repeated confirmations are accepted and each is counted; Downloaded then refuses further
    // downloads and rejections until Reset.
    ++e->State.Confirmations;
    e->State.Downloaded = true;
    return ServiceReturn::Success();
}

}  // namespace sim
