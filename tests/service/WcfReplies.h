#pragma once
// Replies written the way the authority's WCF service writes them: s: envelope,
// the response element in the default namespace, a: for the data-contract
// namespace, i: for schema-instance, i:nil for absent values, i:type on the
// polymorphic value.
//
// Every writer takes the prefix of the data-contract namespace, because other
// WCF services, gateways and serialisers choose other ones (WCF itself writes
// d4p1: where it declares the namespace on the element). An empty prefix
// writes each data-contract element in a default namespace declared on it.
#include <string>

namespace wcf {

inline const std::string DataContractNs = "http://schemas.datacontract.org/2004/07/TavrinDownloadService";
inline const std::string EntityNs = "http://schemas.datacontract.org/2004/07/TavrinDownloadService.WSEntity";

// The start of a data-contract element: "<a:Name" or "<Name xmlns=...".
inline std::string Open(const std::string& name, const std::string& prefix = "a")
{
    return prefix.empty() ? "<" + name + " xmlns=\"" + DataContractNs + "\"" : "<" + prefix + ":" + name;
}

inline std::string Close(const std::string& name, const std::string& prefix = "a")
{
    return prefix.empty() ? "</" + name + ">" : "</" + prefix + ":" + name + ">";
}

// A <Op>Response/<Op>Result envelope around the given result children.
inline std::string Envelope(const std::string& operation, const std::string& resultChildren,
                            const std::string& prefix = "a")
{
    const std::string declaration = prefix.empty() ? "" : " xmlns:" + prefix + "=\"" + DataContractNs + "\"";
    return "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
           "<" + operation + "Response xmlns=\"http://tempuri.org/\">"
           "<" + operation + "Result" + declaration +
           " xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\">" + resultChildren +
           "</" + operation + "Result></" + operation + "Response></s:Body></s:Envelope>";
}

inline std::string Field(const std::string& name, const std::string& value, const std::string& prefix = "a")
{
    return Open(name, prefix) + ">" + value + Close(name, prefix);
}

inline std::string Nil(const std::string& name, const std::string& prefix = "a")
{
    return Open(name, prefix) + " i:nil=\"true\"/>";
}

// ErrorMessage, ReturnStatus and the value (already written, or nil).
inline std::string Result(const std::string& errorMessage, const std::string& returnStatus,
                          const std::string& value, const std::string& prefix)
{
    return (errorMessage.empty() ? Nil("ErrorMessage", prefix) : Field("ErrorMessage", errorMessage, prefix)) +
           Field("ReturnStatus", returnStatus, prefix) + value;
}

inline std::string Result(const std::string& errorMessage, const std::string& returnStatus,
                          const std::string& value = Nil("WebServiceReturnValue"))
{
    return Result(errorMessage, returnStatus, value, "a");
}

inline std::string StringValue(const std::string& text, const std::string& prefix = "a")
{
    return Open("WebServiceReturnValue", prefix) +
           " i:type=\"b:string\" xmlns:b=\"http://www.w3.org/2001/XMLSchema\">" + text +
           Close("WebServiceReturnValue", prefix);
}

inline std::string Base64Value(const std::string& base64, const std::string& prefix = "a")
{
    return Open("WebServiceReturnValue", prefix) +
           " i:type=\"b:base64Binary\" xmlns:b=\"http://www.w3.org/2001/XMLSchema\">" + base64 +
           Close("WebServiceReturnValue", prefix);
}

// The DCApplication fields are written by the caller (with the same prefix).
inline std::string ApplicationValue(const std::string& fields, const std::string& prefix = "a")
{
    const std::string type = prefix.empty() ? "DCApplication" : prefix + ":DCApplication";
    return Open("WebServiceReturnValue", prefix) + " i:type=\"" + type + "\">" + fields +
           Close("WebServiceReturnValue", prefix);
}

inline std::string Fault(const std::string& text)
{
    return "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><s:Fault>"
           "<faultcode>s:Client</faultcode><faultstring xml:lang=\"en-US\">" + text +
           "</faultstring></s:Fault></s:Body></s:Envelope>";
}

}  // namespace wcf
