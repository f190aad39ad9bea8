// A password edit read into a secret gives the same text Qt's own
// conversions give, without their temporaries; a cleared one leaves no copy
// of what was typed.
#include "certreq/SecretEntry.h"

#include <gtest/gtest.h>
#include <openssl/rand.h>

#include <QLineEdit>
#include <QString>

#include "tests/support/ProcessMemory.h"

namespace {

TEST(SecretEntry, ReadsTheEditAsQtWouldConvertIt)
{
    const QString texts[] = {
        QString(),
        QStringLiteral("Ek-secret-93"),
        QString::fromUtf8("p\xC3\xA9n \xE2\x82\xAC \xF0\x9F\x98\x80"),  // two-, three- and four-byte forms
        QString(QChar(0xD800)) + QStringLiteral("x"),                       // a lone surrogate
    };
    QLineEdit edit;
    edit.setEchoMode(QLineEdit::Password);
    for (const QString& text : texts) {
        edit.setText(text);
        const QByteArray utf8 = text.toUtf8();
        EXPECT_EQ(Utf8SecretFromEdit(edit).view(), std::string_view(utf8.constData(), utf8.size()))
            << text.toStdString();
        EXPECT_EQ(WideSecretFromEdit(edit).view(), text.toStdWString()) << text.toStdString();
    }
}

// Typed key by key (one undo record per character), read, then cleared:
// the box is empty with nothing to undo, the text read from it before reads
// zeros, and the typed text is nowhere in memory.
TEST(SecretEntry, ClearingLeavesNoCopyOfTheTypedText)
{
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    char plain[20];
    ASSERT_EQ(RAND_bytes(reinterpret_cast<unsigned char*>(plain), sizeof plain), 1);
    for (char& c : plain)
        c = alphabet[static_cast<unsigned char>(c) % (sizeof alphabet - 1)];
    const std::vector<NamedPattern> forms = TextForms("typed text", std::string_view(plain, sizeof plain));
    const MaskedBytes typed = forms[0].bytes;
    WipeBytes(plain, sizeof plain);

    QLineEdit edit;
    edit.setEchoMode(QLineEdit::Password);
    for (std::size_t i = 0; i < typed.size(); ++i)
        edit.insert(QString(QChar(static_cast<char16_t>(typed.at(i)))));
    ASSERT_EQ(edit.text().size(), static_cast<qsizetype>(typed.size()));
    SecretText read = Utf8SecretFromEdit(edit);
    const QString shared = edit.text();

    ClearSecretEdit(edit);
    EXPECT_TRUE(edit.text().isEmpty());
    EXPECT_FALSE(edit.isUndoAvailable());
    EXPECT_EQ(shared, QString(shared.size(), QChar(0)));
    EXPECT_EQ(read.size(), typed.size());  // the secret read before keeps it

    read.clear();
    for (const MemoryHit& hit : FindInOwnMemory(forms))
        ADD_FAILURE() << hit.pattern << " left in " << hit.mapping << "\n    " << hit.around;
}

// Text that is no typed buffer (a literal in read-only memory) is let go
// without being written to; the edit keeps its length limit.
TEST(SecretEntry, ClearingAnEditHoldingALiteralLeavesTheLiteralAlone)
{
    QLineEdit edit;
    edit.setMaxLength(24);
    edit.setText(QStringLiteral("sign1234"));
    ClearSecretEdit(edit);
    EXPECT_TRUE(edit.text().isEmpty());
    EXPECT_EQ(edit.maxLength(), 24);
    EXPECT_EQ(QStringLiteral("sign1234"), QLatin1String("sign1234"));
}

}  // namespace
