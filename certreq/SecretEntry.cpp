#include "certreq/SecretEntry.h"

#include <QLineEdit>
#include <QString>

#include "base/Utf8Text.h"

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
    ForEachCodePoint(text, U'?', [&secret](char32_t c) { EncodeUtf8(c, [&secret](char b) { secret.append(b); }); });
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

// What Qt 6 keeps of an edit's text, and what is done about each:
//  - the text itself (one buffer, shared by every QString taken from the
//    edit): overwritten in place here, then released;
//  - the undo history (a vector of per-character records): setText() empties
//    it but keeps its storage, which the filler insert below writes over
//    from the start; records past the filler's length (a very long editing
//    history) are left as they were;
//  - the displayed text: a password edit lays out mask characters only, so
//    the layout never holds the secret;
//  - deep copies made by a reader of textChanged/textEdited or by an
//    accessibility client: none in this program (accessibility is off unless
//    a screen reader asks for it).
void ClearSecretEdit(QLineEdit& edit)
{
    {
        QString text = edit.text();  // shares the edit's buffer
        // Literal or raw data has no buffer of its own to write over.
        if (!text.isEmpty() && text.data_ptr().isMutable())
            WipeBytes(const_cast<QChar*>(text.constData()), static_cast<std::size_t>(text.size()) * sizeof(QChar));
    }
    // The filler is no text of the subscriber's: watchers see only the clear.
    const bool blocked = edit.blockSignals(true);
    const int maxLength = edit.maxLength();
    edit.setText(QString());  // drops the history
    // One history record per filler character, written over the records of
    // the typing from the first on.
    constexpr int kFillerLength = 256;
    edit.setMaxLength(32767);
    edit.insert(QString(kFillerLength, QLatin1Char('*')));
    edit.blockSignals(blocked);
    edit.setText(QString());
    edit.setMaxLength(maxLength);
}
