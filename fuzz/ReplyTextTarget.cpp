#include "fuzz/ReplyTextTarget.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>
#include <algorithm>

#include "certreq/Base64.h"
#include "certreq/PfxFile.h"
#include "service/CertificateBytes.h"
#include "fuzz/XmlAsLibxml2ReadsIt.h"
#include "service/ReplyXml.h"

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

    // The element names the client cuts out of replies, and the root (the
    // unknown element of the DN details is read on its own): the text cut is
    // a piece of the input, and reads as libxml2 reads that element.
    for (std::string_view name : {"WebServiceReturnValue", "AadhaarNumber", ""}) {
        const ReplyXml read = ReadReplyXml(xml, name);
        if (read.Text && !Inside(*read.Text, xml))
            Broken("element text outside the reply");
        if (read.Text && !read.WellFormed)
            Broken("element text from a reply that is not well-formed");
        if (!read.WellFormed)
            continue;
        const Libxml2Reading independent = ReadWithLibxml2(xml, name);
        if (!independent.Parsed)
            Broken("a well-formed reply that libxml2 refuses");
        if (read.Text.has_value() == independent.Contents.empty())
            Broken("an element that only one of the parsers finds");
        if (read.Text && ContentOfRawText(*read.Text, independent.Encoding) != independent.Contents.front())
            Broken("element text that libxml2 reads otherwise in that element");
    }

    // Base64: what decodes encodes back to text that decodes to the same bytes.
    if (const auto bytes = Base64Decode(xml)) {
        const std::string again = Base64Encode(bytes->data(), bytes->size());
        const auto round = Base64Decode(again);
        if (!round || *round != *bytes)
            Broken("Base64 round trip changed the bytes");
    }

    // Any bytes written as Base64 read back as the same bytes.
    {
        const std::string encoded = Base64Encode(data, size);
        const auto decoded = Base64Decode(encoded);
        if (!decoded || decoded->size() != size || !std::equal(decoded->begin(), decoded->end(), data))
            Broken("Base64 of the input does not decode to the input");
    }

    // The PKCS#12 text of a reply (Base64 with line breaks and references):
    // what it decodes to decodes the same once written as plain Base64, and a
    // refusal always says why.
    std::string why;
    if (const auto pfx = DecodePfxText(xml, &why)) {
        const auto again = DecodePfxText(Base64Encode(pfx->data(), pfx->size()));
        if (!again || *again != *pfx)
            Broken("PKCS#12 text round trip changed the bytes");
        if (const auto plain = Base64Decode(xml); plain && *plain != std::vector<unsigned char>(pfx->begin(), pfx->end()))
            Broken("PKCS#12 text decodes differently from the same plain Base64");
    } else if (why.empty()) {
        Broken("PKCS#12 text refused without a reason");
    }

    // A certificate value: DER becomes its Base64 text, anything else stays.
    const std::string text = CertificateTextFromBytes(data, size);
    if (text != xml) {
        const auto der = Base64Decode(text);
        if (!der || der->size() != size || !std::equal(der->begin(), der->end(), data))
            Broken("certificate text is not the Base64 of the bytes");
    }
}
