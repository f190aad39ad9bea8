#include "fuzz/ReplyTextTarget.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "certreq/Base64.h"
#include "service/CertificateBytes.h"
#include "service/XmlElementText.h"

namespace {

[[noreturn]] void Broken(const char* what)
{
    std::fprintf(stderr, "reply text fuzz: %s\n", what);
    std::abort();
}

bool Inside(std::string_view part, std::string_view whole)
{
    return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

}  // namespace

void RunReplyTextInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view xml(reinterpret_cast<const char*>(data), size);

    // The element names the client cuts out of replies.
    for (std::string_view name : {"WebServiceReturnValue", "AadhaarNumber"}) {
        const std::size_t at = FindStartTag(xml, name);
        if (at == std::string_view::npos)
            continue;
        if (at >= xml.size() || xml[at] != '<')
            Broken("start tag does not begin with '<'");
        const std::string_view element = xml.substr(at);
        const std::string_view content = ElementContent(element);
        if (!Inside(content, element))
            Broken("element text outside the reply");
    }
    const std::string_view anyContent = ElementContent(xml);
    if (!Inside(anyContent, xml))
        Broken("element text outside the input");

    // Base64: what decodes encodes back to text that decodes to the same bytes.
    if (const auto bytes = Base64Decode(xml)) {
        const std::string again = Base64Encode(bytes->data(), bytes->size());
        const auto round = Base64Decode(again);
        if (!round || *round != *bytes)
            Broken("Base64 round trip changed the bytes");
    }

    // A certificate value: DER becomes its Base64 text, anything else stays.
    const std::string text = CertificateTextFromBytes(data, size);
    if (text != xml) {
        const auto der = Base64Decode(text);
        if (!der || der->size() != size || !std::equal(der->begin(), der->end(), data))
            Broken("certificate text is not the Base64 of the bytes");
    }
}
