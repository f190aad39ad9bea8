/*
 * Builds by hand the SOAP request texts the client sends for each simulator operation, so tests
 * can send or alter them directly. Every request goes through Envelope and El, so all body
 * children carry the ns1 prefix, while remark items use ns4. SecureCode lays an ID's characters
 * into chosen positions of a fixed-length code.
 */
#pragma once
// Request envelopes and secure codes for talking to the simulator directly.
#include <string>

namespace simtest {

// A secure code for id: positions 1.. in order, filler '5'. positions must
// hold one distinct digit 1..9 per ID character.
inline std::string SecureCode(const std::string& id, std::string positions = "")
{
    // By default the positions are 1, 2, 3 and so on, one per ID character: a seven-character ID
    // gets "1234567".
    if (positions.empty())
        for (size_t i = 0; i < id.size(); ++i)
            positions += static_cast<char>('1' + i);
    // Twenty characters of filler. Index 0 never receives an ID character, because positions start
    // at 1.
    std::string code(20, '5');
    for (size_t i = 0; i < id.size() && i < positions.size(); ++i)
        code[static_cast<size_t>(positions[i] - '0')] = id[i];
    // The positions themselves fill the end of the code. With at most nine of them they start at
    // index 11 or later, so the ID characters placed at 1..9 stay intact.
    code.replace(code.size() - positions.size(), positions.size(), positions);
    return code;
}

// An envelope with the body element in the service namespace, written the way
// the client's toolkit writes it (its own prefixes).
inline std::string Envelope(const std::string& operation, const std::string& children)
{
    // The namespace prefixes are fixed: SOAP-ENV, xsi, ns4 for the data contract, and ns1 for the
    // operation and its children.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xmlns:ns4=\"http://schemas.datacontract.org/2004/07/TavrinDownloadService\" "
           "xmlns:ns1=\"http://tempuri.org/\"><SOAP-ENV:Body><ns1:" + operation + ">" + children +
           "</ns1:" + operation + "></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// Values are inserted as they are, without XML escaping.
inline std::string El(const std::string& name, const std::string& value)
{
    return "<ns1:" + name + ">" + value + "</ns1:" + name + ">";
}

inline std::string ValidateLogin(const std::string& id, const std::string& challenge, const std::string& code)
{
    // The challenge code goes in strPassword, and strDOB is always sent empty.
    return Envelope("ValidateLogin", El("strUserID", id) + El("strPassword", challenge) + El("strDOB", "") +
                                         El("TavrinSecurePassword", code));
}

inline std::string FetchDNDetails(const std::string& id, const std::string& code)
{
    return Envelope("FetchDNDetails", El("ApplicationID", id) + El("TavrinSecurePassword", code));
}

inline std::string RemarksList(const std::string& id, const std::string& remark, int flag,
                               std::initializer_list<const char*> fields)
{
    // One DNINFOREMARKS item per field name, each with the same id, remark and flag; an empty
    // field list gives an empty array element.
    std::string items;
    for (const char* f : fields)
        items += "<ns4:DNINFOREMARKS xsi:type=\"ns4:DNINFOREMARKS\"><ns4:APPLICATIONID>" + id +
                 "</ns4:APPLICATIONID><ns4:CREATEDBY>71234</ns4:CREATEDBY><ns4:CREATEDTYPE>SU</ns4:CREATEDTYPE>"
                 "<ns4:FIELDNAME>" + f + "</ns4:FIELDNAME><ns4:REJECTEDFLAG>" + std::to_string(flag) +
                 "</ns4:REJECTEDFLAG><ns4:REMARKS>" + remark + "</ns4:REMARKS></ns4:DNINFOREMARKS>";
    return "<ns1:objDNINFOREMARKS xsi:type=\"ns4:ArrayOfDNINFOREMARKS\">" + items + "</ns1:objDNINFOREMARKS>";
}

inline std::string DownloadCertificate(const std::string& id, const std::string& code, const std::string& csr,
                                       const std::string& password)
{
    // A download sends flag 1 over the user type and common name, with an empty CMC request and
    // upload, and fixed provider, address and host values.
    return Envelope("DownloadCertificate",
                    El("TavrinSecurePwd", code) + El("ApplicationID", id) + El("strPKS10", csr) +
                        RemarksList(id, "", 1, {"UserType", "CommonName"}) + El("CMCRequest", "") +
                        El("EncryptionPWD", password) + El("CSPSelected", "SoftHSM") + El("Uploadcertificate", "") +
                        El("strIPAddress", "127.0.0.1") + El("strHostdetails", "Linux~6.1"));
}

inline std::string SubscriberReject(const std::string& id, const std::string& code, const std::string& remark)
{
    // A rejection sends flag 0 over three field names, with the remark repeated on each.
    return Envelope("SubscriberReject", El("ApplicationID", id) +
                                            RemarksList(id, remark, 0, {"UserType", "CommonName", "State"}) +
                                            El("TavrinSecurePwd", code));
}

inline std::string DownloadConfirmation(const std::string& id, const std::string& code)
{
    return Envelope("DownloadConfirmation", El("TavrinSecurePassword", code) + El("ApplicationID", id));
}

}  // namespace simtest
