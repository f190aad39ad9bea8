/*
 * Decodes UTF-8 into wide text and encodes wide text as UTF-8, one code point at a time. Decoding
 * checks each sequence's lead byte, continuation bytes, length and range, and on any fault writes
 * U+FFFD and goes on at the next byte; encoding first joins UTF-16 surrogate pairs, then leaves
 * the bytes to EncodeUtf8.
 */
#include "base/Utf8Text.h"

#include <cstdint>

namespace {

// Wide texts are UTF-32 on Linux and UTF-16 on Windows, where a code point
// above U+FFFF takes a surrogate pair.
void PushWide(std::wstring& out, char32_t cp)
{
    if constexpr (sizeof(wchar_t) == 2) {
        if (cp >= 0x10000) {
            // Example: U+1F600 less 0x10000 is 0xF600, giving high 0xD800 + 0x3D = 0xD83D and low
            // 0xDC00 + 0x200 = 0xDE00.
            cp -= 0x10000;
            out.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
            return;
        }
    }
    out.push_back(static_cast<wchar_t>(cp));
}

}  // namespace

std::wstring Utf8ToWide(const std::string& text)
{
    std::wstring out;
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out.push_back(static_cast<wchar_t>(c));
            ++i;
            continue;
        }
        // The lead byte's high bits give the count of continuation bytes: 110xxxxx one, 1110xxxx
        // two, 11110xxx three; anything else, a stray continuation byte included, gets 0 and is
        // rejected.
        std::size_t extra = (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : 0;
        char32_t cp = extra ? c & (0x3F >> extra) : 0;
        bool ok = extra != 0 && i + extra < text.size();
        for (std::size_t k = 1; ok && k <= extra; ++k) {
            auto cc = static_cast<unsigned char>(text[i + k]);
            ok = (cc & 0xC0) == 0x80;
            cp = (cp << 6) | (cc & 0x3F);
        }
        static constexpr char32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        // Rejects overlong forms (C0 80 decodes to 0, below the two-byte minimum of 0x80), values
        // past U+10FFFF and surrogates; only the lead byte is skipped.
        if (!ok || cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(L'\uFFFD');
            ++i;
            continue;
        }
        PushWide(out, cp);
        i += extra + 1;
    }
    return out;
}

std::string WideToUtf8(const std::wstring& text)
{
    std::string out;
    out.reserve(text.size());
    const auto put = [&out](char c) { out.push_back(c); };
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<char32_t>(static_cast<std::uint32_t>(text[i]));
        if constexpr (sizeof(wchar_t) == 2) {
            c &= 0xFFFF;
            // A high surrogate followed by a low one is one code point; a
            // surrogate alone stays one, which EncodeUtf8 writes as U+FFFD.
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
                const auto low = static_cast<char32_t>(static_cast<std::uint16_t>(text[i + 1]));
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                    ++i;
                }
            }
        }
        EncodeUtf8(c, put);
    }
    return out;
}
