#include "certreq/SecretEntry.h"

#include <QLineEdit>
#include <QString>

namespace {

// Calls take(code point) for each character of text; a lone surrogate is
// taken as `replacement`, as Qt's own conversion to the same form does.
template <typename Take>
void ForEachCodePoint(const QString& text, char32_t replacement, Take take)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        char32_t codePoint = c.unicode();
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(c, text[i + 1]);
            ++i;
        } else if (c.isSurrogate()) {
            codePoint = replacement;
        }
        take(codePoint);
    }
}

}  // namespace

SecretText Utf8SecretFromEdit(const QLineEdit& edit)
{
    const QString text = edit.text();
    SecretText secret;
    secret.reserve(static_cast<std::size_t>(text.size()) * 3);
    ForEachCodePoint(text, U'?', [&secret](char32_t c) {
        if (c < 0x80) {
            secret.append(static_cast<char>(c));
        } else if (c < 0x800) {
            secret.append(static_cast<char>(0xC0 | (c >> 6)));
            secret.append(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            secret.append(static_cast<char>(0xE0 | (c >> 12)));
            secret.append(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            secret.append(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            secret.append(static_cast<char>(0xF0 | (c >> 18)));
            secret.append(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            secret.append(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            secret.append(static_cast<char>(0x80 | (c & 0x3F)));
        }
    });
    return secret;
}

WideSecretText WideSecretFromEdit(const QLineEdit& edit)
{
    const QString text = edit.text();
    WideSecretText secret;
    secret.reserve(static_cast<std::size_t>(text.size()));
    ForEachCodePoint(text, U'\xFFFD', [&secret](char32_t c) { secret.append(static_cast<wchar_t>(c)); });
    return secret;
}
