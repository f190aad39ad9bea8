// Serialiser details of the contract that the wrappers never vary: unset
// fields are left out, empty ones written empty, doubles without exponent.
#include <gtest/gtest.h>

#include <sstream>

#include "service/ServiceProxy.h"

namespace {

// Writes the request through its own gSOAP context, which borrows the proxy's namespace table so
// that prefixes match those of real calls, and collects the XML in a string stream. The context is
// then released in destroy, end and free order before the text is returned.
std::string Serialise(const _ns1__DownloadCertificate& request)
{
    soap* context = soap_new1(SOAP_C_UTFSTRING | SOAP_XML_TREE);
    soap_set_namespaces(context, TheServiceProxy().soap->namespaces);
    std::ostringstream out;
    context->os = &out;
    soap_write__ns1__DownloadCertificate(context, &request);
    soap_destroy(context);
    soap_end(context);
    soap_free(context);
    return out.str();
}

TEST(Contract, UnsetFieldsAreLeftOutAndEmptyOnesWrittenEmpty)
{
    _ns1__DownloadCertificate request;
    // soap_default with no context leaves every pointer field null, meaning unset. Only
    // Uploadcertificate is then pointed at an empty string. So CMCRequest must be left out
    // entirely, Uploadcertificate must appear as a self-closed element, and xsi:nil must appear
    // nowhere.
    request.soap_default(nullptr);
    std::string empty;
    request.Uploadcertificate = &empty;
    const std::string xml = Serialise(request);
    EXPECT_EQ(xml.find("CMCRequest"), std::string::npos) << xml;
    EXPECT_EQ(xml.find("xsi:nil"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<ns1:Uploadcertificate/>"), std::string::npos) << xml;
}

TEST(Contract, WholeNumbersWrittenAsPlainDigits)
{
    // Covers values of five, seven and twelve digits and zero. Each must appear between the
    // ApplicationID tags as bare digits, with no exponent and no fraction.
    for (const auto& [value, text] : std::initializer_list<std::pair<double, const char*>> {
             {1234567, "1234567"}, {123456789012, "123456789012"}, {98765, "98765"}, {0, "0"}}) {
        _ns1__DownloadCertificate request;
        request.soap_default(nullptr);
        double number = value;
        request.ApplicationID = &number;
        const std::string xml = Serialise(request);
        EXPECT_NE(xml.find(std::string("<ns1:ApplicationID>") + text + "</ns1:ApplicationID>"), std::string::npos)
            << xml;
    }
}

}  // namespace
