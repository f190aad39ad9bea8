#pragma once
// Replies written the way the authority's WCF service writes them: s: envelope,
// the response element in the default namespace, a: for the data-contract
// namespace, i: for schema-instance, i:nil for absent values, i:type on the
// polymorphic value.
#include <string>

namespace wcf {

inline const std::string DataContractNs = "http://schemas.datacontract.org/2004/07/TavrinDownloadService";
inline const std::string EntityNs = "http://schemas.datacontract.org/2004/07/TavrinDownloadService.WSEntity";

// A <Op>Response/<Op>Result envelope around the given result children.
inline std::string Envelope(const std::string& operation, const std::string& resultChildren)
{
    return "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
           "<" + operation + "Response xmlns=\"http://tempuri.org/\">"
           "<" + operation + "Result xmlns:a=\"" + DataContractNs +
           "\" xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\">" + resultChildren +
           "</" + operation + "Result></" + operation + "Response></s:Body></s:Envelope>";
}

inline std::string Field(const std::string& name, const std::string& value)
{
    return "<a:" + name + ">" + value + "</a:" + name + ">";
}

inline std::string Nil(const std::string& name)
{
    return "<a:" + name + " i:nil=\"true\"/>";
}

// ErrorMessage, ReturnStatus and the value (already written, or nil).
inline std::string Result(const std::string& errorMessage, const std::string& returnStatus,
                          const std::string& value = Nil("WebServiceReturnValue"))
{
    return (errorMessage.empty() ? Nil("ErrorMessage") : Field("ErrorMessage", errorMessage)) +
           Field("ReturnStatus", returnStatus) + value;
}

inline std::string StringValue(const std::string& text)
{
    return "<a:WebServiceReturnValue i:type=\"b:string\" xmlns:b=\"http://www.w3.org/2001/XMLSchema\">" + text +
           "</a:WebServiceReturnValue>";
}

inline std::string Base64Value(const std::string& base64)
{
    return "<a:WebServiceReturnValue i:type=\"b:base64Binary\" xmlns:b=\"http://www.w3.org/2001/XMLSchema\">" +
           base64 + "</a:WebServiceReturnValue>";
}

inline std::string ApplicationValue(const std::string& fields)
{
    return "<a:WebServiceReturnValue i:type=\"a:DCApplication\">" + fields + "</a:WebServiceReturnValue>";
}

inline std::string Fault(const std::string& text)
{
    return "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><s:Fault>"
           "<faultcode>s:Client</faultcode><faultstring xml:lang=\"en-US\">" + text +
           "</faultstring></s:Fault></s:Body></s:Envelope>";
}

}  // namespace wcf
