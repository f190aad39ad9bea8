// A password edit read into a secret gives the same text Qt's own
// conversions give, without their temporaries.
#include "certreq/SecretEntry.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QString>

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

}  // namespace
