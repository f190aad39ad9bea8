/*
 * Builds the XML text of service replies and SOAP faults with pugixml. WriteReply wraps a
 * ServiceReturn in s:Envelope/s:Body and adds <operation>Response in the service's default
 * namespace, then <operation>Result. On Result it declares the style's prefix for the return
 * namespace and i for schema-instance, then writes ErrorMessage, ReturnStatus and
 * WebServiceReturnValue in that order. The value is a DCApplication built from a record by
 * WriteApplication and WriteEntity, a string, or nil. WriteFault reuses the same envelope, and
 * Serialise turns either document into one unindented string with no XML declaration.
 */
#include "sim/SoapReply.h"

#include "sim/ContractNames.h"
#include "sim/TestCa.h"

#include <pugixml.hpp>

#include <sstream>

namespace sim {

namespace {

std::string Serialise(const pugi::xml_document& doc)
{
    std::ostringstream out;
    // format_raw adds no indentation or line breaks between elements, and format_no_declaration
    // leaves out the <?xml ...?> line, so the text starts at s:Envelope.
    doc.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return out.str();
}

pugi::xml_node Envelope(pugi::xml_document& doc)
{
    pugi::xml_node env = doc.append_child("s:Envelope");
    env.append_attribute("xmlns:s") = std::string(SoapEnvelopeNs).c_str();
    // Returns the Body rather than the Envelope, since both callers append their content there.
    return env.append_child("s:Body");
}

void Nil(pugi::xml_node parent, const std::string& name)
{
    // Every call made from this file lies under the Result element, where WriteReply binds i to
    // the schema-instance namespace.
    parent.append_child(name.c_str()).append_attribute("i:nil") = "true";
}

void Text(pugi::xml_node parent, const std::string& name, const std::string& value)
{
    parent.append_child(name.c_str()).text().set(value.c_str());
}

// A WSEntity member: its own namespace declared on the member element, the
// record's fields with prefix b.
pugi::xml_node EntityMember(pugi::xml_node parent, const std::string& p, std::string_view name)
{
    // For p "a:" and member name X the element is a:X, and b is declared on it so the record
    // fields inside resolve to the entity namespace.
    pugi::xml_node n = parent.append_child((p + std::string(name)).c_str());
    n.append_attribute("xmlns:b") = std::string(EntityNs).c_str();
    return n;
}

void Fill(pugi::xml_node n, std::initializer_list<std::pair<const char*, const char*>> fields)
{
    // A null value pointer becomes a b: element marked i:nil; any other pointer, an empty string
    // included, becomes a text element. Fields are written in the order listed.
    for (const auto& [name, value] : fields) {
        const std::string qualified = std::string("b:") + name;
        if (value)
            Text(n, qualified, value);
        else
            Nil(n, qualified);
    }
}

void WriteEntity(pugi::xml_node parent, const std::string& p, const DcField& field, const ApplicationRecord& r)
{
    pugi::xml_node n = EntityMember(parent, p, field.Name);
    const std::string name = r.Field("CommonName");
    const std::string email = r.Field("EmailID");
    switch (field.Kind) {
    case DcKind::CspDrivers: {
        // Each driver becomes its own CSPDRIVERNAMES child of the member, so the member holds a
        // list of two entries.
        static const std::pair<const char*, const char*> drivers[] = {
            {"1", "SoftHSM"}, {"2", "OpenSC"}};
        for (const auto& [id, driverName] : drivers)
            Fill(n.append_child("b:CSPDRIVERNAMES"), {{"CSPID", id}, {"CSPNAME", driverName}});
        break;
    }
    case DcKind::DocumentCheckList:
        Fill(n.append_child("b:DocumentCheckList"),
             {{"Description", "Identity proof"}, {"ID", "11"}, {"IDProof", "Passport"},
              {"ParentDescription", "Identity"}, {"ParentID", "1"}});
        break;
    case DcKind::Payment:
        // An empty Amount in the record is written as 0; the null entries give nil elements.
        Fill(n, {{"Amount", r.Field("Amount").empty() ? "0" : r.Field("Amount").c_str()},
                 {"AuthenticationIdCode", nullptr}, {"BankName", "Demo Bank"},
                 {"BranchName", "Pune Camp"}, {"CvResponseCode", nullptr},
                 {"DDDate", "0001-01-01T00:00:00"}, {"DDNumber", nullptr},
                 {"EpgTransactionId", "EPG0001"}, {"PaymentMode", "2"}, {"PaymentType", "Online"},
                 {"ResponseCode", "00"}, {"ResponseMessage", "Approved"}, {"Rrn", nullptr},
                 {"TransactionDate", "2026-11-02T10:15:00"}, {"TransactionNumber", "TXN0001"}});
        break;
    case DcKind::PersonalInfo:
        Fill(n, {{"Address", "12 Demo Street"}, {"CommunicationAddress", "1"},
                 {"ContactNumber", r.Field("MobileNumber").c_str()}, {"DOB", "1985-04-12T00:00:00"},
                 {"DependentName", nullptr}, {"EmailID", email.c_str()}, {"FirstName", name.c_str()},
                 {"LastName", nullptr}, {"MiddleName", nullptr}, {"Nationality", "1"},
                 {"NationalityDescription", "Indian"}, {"Pincode", r.Field("PinCode").c_str()},
                 {"SEX", "F"}, {"Title", "Ms"}});
        break;
    case DcKind::RegistrationAuthority:
        Fill(n, {{"Address1", "Registration Office"}, {"Address2", nullptr}, {"City", "Pune"},
                 {"ContactNumber", "02012345678"}, {"Country", "India"},
                 {"EmailID", "ra.pune@example.com"}, {"FirstName", "Demo"}, {"ID", "17"},
                 {"LastName", "Registrar"}, {"Locality", "Camp"}, {"MiddleName", nullptr},
                 {"Pincode", "411001"}, {"State", "Maharashtra"}});
        break;
    // WriteApplication writes Text fields itself and never passes them here; a call with one would
    // leave only the empty member element.
    case DcKind::Text:
        break;
    }
}

void WriteApplication(pugi::xml_node value, const std::string& p, const ApplicationRecord& r)
{
    // i:type names the concrete type of the polymorphic value, with the style's prefix, as in
    // a:DCApplication.
    value.append_attribute("i:type") = (p + "DCApplication").c_str();
    // Fields follow the order of DcApplicationFields. A Text field missing from the record gives a
    // nil element, while one present with an empty value gives an empty element.
    for (const DcField& field : DcApplicationFields) {
        if (field.Kind != DcKind::Text) {
            WriteEntity(value, p, field, r);
            continue;
        }
        const std::string name = p + std::string(field.Name);
        auto it = r.Fields.find(std::string(field.Name));
        if (it == r.Fields.end())
            Nil(value, name);
        else
            Text(value, name, it->second);
    }
    // ExtraElements come after every contract field, with the same prefix.
    for (const auto& [name, text] : r.ExtraElements)
        Text(value, p + name, text);
}

}  // namespace

std::string WriteReply(const std::string& operation, const ServiceReturn& result, const ReplyStyle& style)
{
    // With Prefix "a", p is "a:" and the members become a:ErrorMessage, a:ReturnStatus and
    // a:WebServiceReturnValue.
    const std::string p = style.Prefix + ":";
    pugi::xml_document doc;
    pugi::xml_node body = Envelope(doc);
    pugi::xml_node response = body.append_child((operation + "Response").c_str());
    response.append_attribute("xmlns") = std::string(ServiceNs).c_str();
    pugi::xml_node ret = response.append_child((operation + "Result").c_str());
    ret.append_attribute(("xmlns:" + style.Prefix).c_str()) = std::string(ReturnNs).c_str();
    ret.append_attribute("xmlns:i") = std::string(XsiNs).c_str();

    // Success() leaves the message nil and Failure(m) writes m; both forms come before the status
    // and the value.
    if (result.ErrorMessage)
        Text(ret, p + "ErrorMessage", *result.ErrorMessage);
    else
        Nil(ret, p + "ErrorMessage");
    Text(ret, p + "ReturnStatus", result.ReturnStatus);

    // A record takes precedence when both a record and a string are set.
    if (result.Application) {
        WriteApplication(ret.append_child((p + "WebServiceReturnValue").c_str()), p, *result.Application);
    } else if (result.StringValue) {
        pugi::xml_node v = ret.append_child((p + "WebServiceReturnValue").c_str());
        // Only a certificate uses the style's form; any other string is written as b:string. b is
        // bound to the schema namespace on the value element itself.
        const CertificateForm form = result.ValueIsCertificate ? style.Certificate : CertificateForm::Text;
        v.append_attribute("i:type") = form == CertificateForm::Text ? "b:string" : "b:base64Binary";
        v.append_attribute("xmlns:b") = std::string(XsdNs).c_str();
        // The DER bytes as base64Binary are written as the same Base64 text;
        // the Base64 text as bytes is encoded once more.
        const std::string& text = *result.StringValue;
        // With TextBytes, a 4-character value such as QUJD is sent as the 8 characters UVVKRA==.
        v.text().set(form == CertificateForm::TextBytes
                         ? Base64Encode(reinterpret_cast<const unsigned char*>(text.data()), text.size()).c_str()
                         : text.c_str());
    } else {
        Nil(ret, p + "WebServiceReturnValue");
    }
    return Serialise(doc);
}

std::string WriteFault(const std::string& code, const std::string& reason, const std::string& codeNamespace)
{
    pugi::xml_document doc;
    // faultcode and faultstring carry no prefix and no default namespace is in scope, so they are
    // unqualified, as SOAP 1.1 expects.
    pugi::xml_node fault = Envelope(doc).append_child("s:Fault");
    pugi::xml_node faultCode = fault.append_child("faultcode");
    // The a prefix is declared only when a namespace is given; s:Client and s:Server resolve
    // through the declaration on the envelope.
    if (!codeNamespace.empty())
        faultCode.append_attribute("xmlns:a") = codeNamespace.c_str();
    faultCode.text().set(code.c_str());
    pugi::xml_node text = fault.append_child("faultstring");
    text.append_attribute("xml:lang") = "en-US";
    text.text().set(reason.c_str());
    return Serialise(doc);
}

}  // namespace sim
