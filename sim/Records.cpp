/*
 * Builds the application records in two ways. DemoRecords fills every record from one shared set
 * of values and then overrides some of them. LoadRecords parses an INI-like file of [application
 * <id>] sections with name = value lines. The shared checks (IsValidApplicationId,
 * IsSimpleDcField) keep IDs and field names from the file to the forms the rest of the simulator
 * writes. Lookups on a finished record go through Field, which turns a missing field into an empty
 * string.
 */
#include "sim/Records.h"

#include "sim/ContractNames.h"

#include <cctype>
#include <fstream>
#include <stdexcept>

namespace sim {

std::string ApplicationRecord::Field(const std::string& name) const
{
    auto it = Fields.find(name);
    // A missing field and an empty one give the same empty string.
    return it == Fields.end() ? std::string() : it->second;
}

bool ApplicationRecord::IsEncryption() const
{
    // This is a case-sensitive substring test: any description containing "Encryption" counts,
    // while "encryption" does not.
    return Field("CertificateTypeDescription").find("Encryption") != std::string::npos;
}

bool IsValidApplicationId(const std::string& id)
{
    // "01234" fails for its leading zero, "1234567890" for its length, and "98765" passes. The
    // size test first makes id[0] valid to read.
    if (id.size() < 5 || id.size() > 9 || id[0] == '0')
        return false;
    for (char c : id)
        if (c < '0' || c > '9')
            return false;
    return true;
}

bool IsSimpleDcField(const std::string& name)
{
    // The first entry with the name decides. A name absent from DcApplicationFields, or listed
    // with a kind other than Text, is refused.
    for (const DcField& f : DcApplicationFields)
        if (f.Name == name)
            return f.Kind == DcKind::Text;
    return false;
}

namespace {

// Values shared by every demo application; each record overrides some.
ApplicationRecord Base(std::string id, std::string challenge, std::string commonName,
                       std::string email)
{
    ApplicationRecord r;
    r.Fields = {
        {"ApplicationID", id},
        {"SubscriberID", "7" + id.substr(id.size() - 4)},
        {"StatusID", "4"},
        {"StatusDescription", "Approved"},
        {"CommonName", commonName},
        {"EmailID", email},
        {"MobileNumber", "9876543210"},
        {"Organization", "Personal"},
        {"Locality", "Pune"},
        {"State", "Maharashtra"},
        {"PinCode", "411001"},
        {"Country", "India"},
        {"COUNTRYCODE", "IN"},
        {"CountryID", "91"},
        {"UserTypeDescription", "Individual"},
        {"UserTypeID", "1"},
        {"CertificateClassDescription", "Class 3 Individual"},
        {"CertificateClassID", "3"},
        {"CertificateTypeDescription", "Signing"},
        {"CertificateTypeID", "1"},
        {"CertificateValidity", "2"},
        {"DURATIONOFCERTIFICATE", "2"},
        {"TokenType", "USB Token"},
        {"KEYUSAGE", "Digital Signature, Non Repudiation"},
        {"Amount", "1500.00"},
        {"APPLICATIONSCHEME", "Standard"},
        {"BranchCode", "PUN01"},
        {"HASHALGORITHMFLAG", "1"},
        {"CreatedBy", "RA-Pune"},
    };
    // The ID is moved only here, after the map above has copied it twice.
    r.Id = std::move(id);
    r.ChallengeCode = std::move(challenge);
    return r;
}

}  // namespace

std::vector<ApplicationRecord> DemoRecords()
{
    // Each record below differs from Base only in the fields it overwrites, and every ID passes
    // IsValidApplicationId.
    std::vector<ApplicationRecord> out;

    // A signing certificate on a USB token.
    out.push_back(Base("1234567", "sign1234", "Asha Rao", "asha.rao@example.com"));

    // An encryption certificate: the authority makes the key pair.
    {
        auto r = Base("2345678", "encr2345", "Ravi Kumar", "ravi.kumar@example.com");
        r.Fields["CertificateTypeDescription"] = "Encryption";
        r.Fields["CertificateTypeID"] = "2";
        r.Fields["KEYUSAGE"] = "Key Encipherment, Data Encipherment";
        out.push_back(std::move(r));
    }

    // Already downloaded: a second download is refused.
    {
        auto r = Base("3456789", "done3456", "Meera Iyer", "meera.iyer@example.com");
        // The record is marked downloaded in two places: the flag, and the status fields the reply
        // carries.
        r.Downloaded = true;
        r.Fields["StatusID"] = "6";
        r.Fields["StatusDescription"] = "Downloaded";
        out.push_back(std::move(r));
    }

    // An organisation certificate with three organisation units.
    {
        auto r = Base("4567890", "unit4567", "Vikram Shah", "vikram.shah@example.com");
        r.Fields["UserTypeDescription"] = "Organization";
        r.Fields["UserTypeID"] = "2";
        r.Fields["CertificateClassDescription"] = "Class 3 Organization";
        r.Fields["Organization"] = "Shah Exports Private Limited";
        r.Fields["OrganizationUnit"] = "Finance";
        r.Fields["ORGANIZATIONUNITONE"] = "Accounts Payable";
        r.Fields["ORGANIZATIONUNITTWO"] = "Vendor Desk";
        out.push_back(std::move(r));
    }

    // Identity verified through Aadhaar: hashed number and response code, and
    // the masked number in an element that is not part of the contract.
    {
        auto r = Base("5678901", "aadh5678", "Kavya Nair", "kavya.nair@example.com");
        r.Fields["HASHAADHAAR"] = "9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08";
        r.Fields["AADHAARRESCODE"] = "7A1C4E2B9D0F4F3A8B6C";
        // The extra element keeps its place in ExtraElements and is written after the contract's
        // elements.
        r.ExtraElements.emplace_back("AadhaarNumber", "XXXXXXXX4321");
        out.push_back(std::move(r));
    }

    // A five-digit ID with a PAN.
    {
        auto r = Base("98765", "pan98765", "Arjun Mehta", "arjun.mehta@example.com");
        r.Fields["DNPAN"] = "ABCPM1234K";
        r.Fields["HASHEDDNPAN"] = "3C9909AFEC25354D551DAE21590BB26E38D53F2173B8D3DC3EEE4C047E7AB1C1";
        out.push_back(std::move(r));
    }

    // A nine-digit ID of a certificate type the client does not handle.
    {
        auto r = Base("123456789", "ssl12345", "portal.example.com", "webmaster@example.com");
        r.Fields["CertificateTypeDescription"] = "ssl server";
        r.Fields["CertificateTypeID"] = "3";
        out.push_back(std::move(r));
    }
    return out;
}

namespace {

std::string Trim(const std::string& s)
{
    // Carriage returns are stripped too, so files with CRLF line ends read the same. A line of
    // blanks gives an empty string.
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return {};
    const auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// Element names the writer may use as they are: no prefix, no markup.
bool IsXmlName(const std::string& s)
{
    // Only ASCII letters, digits and '_' pass, and the name may not start with a digit.
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_'))
        return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
            return false;
    return true;
}

[[noreturn]] void Fail(const std::string& path, int line, const std::string& what)
{
    // Messages read "path:line: what".
    throw std::runtime_error(path + ":" + std::to_string(line) + ": " + what);
}

void CheckComplete(const ApplicationRecord& r, const std::string& path, int line)
{
    // The ChallengeCode is the only value a record must have; every other field may be left out.
    if (r.ChallengeCode.empty())
        Fail(path, line, "application " + r.Id + " has no ChallengeCode");
}

}  // namespace

std::vector<ApplicationRecord> LoadRecords(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error(path + ": cannot be read");

    std::vector<ApplicationRecord> out;
    std::string raw;
    int lineNo = 0, recordLine = 0;
    // Unlike demo records, a loaded record starts with only its ID. Fields the file does not give
    // stay absent from Fields.
    while (std::getline(in, raw)) {
        ++lineNo;
        const std::string line = Trim(raw);
        // Lines are trimmed first, so an indented '#' line is also a comment.
        if (line.empty() || line[0] == '#')
            continue;
        if (line.front() == '[') {
            if (line.back() != ']')
                Fail(path, lineNo, "unterminated section header");
            // Spaces inside the brackets are trimmed: "[ application 12345 ]" is accepted, while
            // "[application]" lacks the space after the word and fails.
            const std::string head = Trim(line.substr(1, line.size() - 2));
            const std::string prefix = "application ";
            if (head.rfind(prefix, 0) != 0)
                Fail(path, lineNo, "expected [application <id>]");
            const std::string id = Trim(head.substr(prefix.size()));
            if (!IsValidApplicationId(id))
                Fail(path, lineNo, "application ID must be 5 to 9 digits without a leading zero");
            // A record is checked for completeness when the next header starts it, and reported at
            // its own header line.
            if (!out.empty())
                CheckComplete(out.back(), path, recordLine);
            // Each new ID is compared with every earlier one.
            for (const auto& r : out)
                if (r.Id == id)
                    Fail(path, lineNo, "application " + id + " is listed twice");
            ApplicationRecord r;
            r.Id = id;
            r.Fields["ApplicationID"] = id;
            out.push_back(std::move(r));
            recordLine = lineNo;
            continue;
        }
        // The line splits at the first '=', so "CommonName = a=b" gives the value "a=b".
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            Fail(path, lineNo, "expected <name> = <value>");
        // A line without '=' is reported as malformed before a missing section is.
        if (out.empty())
            Fail(path, lineNo, "value outside an [application <id>] section");
        const std::string name = Trim(line.substr(0, eq));
        const std::string value = Trim(line.substr(eq + 1));
        ApplicationRecord& r = out.back();
        // Names are tested in this order, so ChallengeCode, Downloaded and Extra.* never reach the
        // DcApplication field check. A repeated name overwrites the earlier value, while repeated
        // Extra.* lines are all kept.
        if (name == "ChallengeCode") {
            r.ChallengeCode = value;
        } else if (name == "Downloaded") {
            // Only lowercase "yes" and "no" are accepted.
            if (value != "yes" && value != "no")
                Fail(path, lineNo, "Downloaded must be yes or no");
            r.Downloaded = value == "yes";
        } else if (name.rfind("Extra.", 0) == 0) {
            // 6 is the length of "Extra.".
            const std::string element = name.substr(6);
            if (!IsXmlName(element))
                Fail(path, lineNo, "Extra. must be followed by an element name of letters, digits and _");
            r.ExtraElements.emplace_back(element, value);
        } else if (name == "ApplicationID") {
            Fail(path, lineNo, "the application ID is given by the section header");
        } else if (IsSimpleDcField(name)) {
            r.Fields[name] = value;
        } else {
            Fail(path, lineNo, "unknown field " + name);
        }
    }
    // An empty file, or one with only comments, gives no records and no error.
    if (!out.empty())
        CheckComplete(out.back(), path, recordLine);
    return out;
}

}  // namespace sim
