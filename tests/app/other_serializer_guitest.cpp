// Whole enrolments through the real window against the simulator writing
// replies the way other WCF hosts do: another prefix (or the same prefix on
// an element outside the contract) for the return record's namespace, and
// the signing certificate as base64Binary, its bytes the DER certificate or
// the Base64 text. The XML means the same; the client must not care.
#include <QTreeWidget>

#include "tests/app/download_support.h"
#include "tests/support/Pkcs12Check.h"

namespace {

struct Style {
    const char* name;
    std::vector<std::string> simArgs;
};

const Style kStyles[] = {
    {"d4p1_der_bytes", {"--prefix", "d4p1", "--certificate-form", "der-bytes"}},
    {"c_text_bytes", {"--prefix", "c", "--certificate-form", "text-bytes"}},
};

struct OtherSerializer : e2e::Enrolment, ::testing::WithParamInterface<Style> {
    OtherSerializer() : e2e::Enrolment(GetParam().simArgs) {}

    // The DN list's value column for a label.
    std::string DnValue(const std::string& label) const
    {
        QTreeWidget* list = window->DnListControl;
        for (int row = 0; list && row < list->topLevelItemCount(); ++row)
            if (list->topLevelItem(row)->text(0).toStdString() == label)
                return list->topLevelItem(row)->text(1).toStdString();
        return "(no row " + label + ")";
    }
};

}  // namespace

TEST_P(OtherSerializer, SigningCertificateIsInstalledAndConfirmed)
{
    ASSERT_TRUE(Login(std::string("#") + SimDemo::Signing.Id, SimDemo::Signing.ChallengeCode))
        << ::testing::PrintToString(ui.Texts());
    EXPECT_EQ(DnValue("Common Name[CN](Name as in the Application Form)"), "Asha Rao");
    TypeTokenPassword(token.userPin());
    ClickDownload();

    EXPECT_TRUE(OnFinalScreen()) << ::testing::PrintToString(ui.Texts());
    EXPECT_EQ(sim.state().count(SimDemo::Signing.Id, "confirmations"), 1);
    int certificates = 0;
    std::vector<unsigned char> publicModulus;
    e2e::RsaPublic certificateKey;
    for (const auto& o : token.Objects()) {
        if (o.objectClass == CKO_CERTIFICATE) {
            ++certificates;
            certificateKey = e2e::CertificatePublicKey(o.value);
        } else if (o.objectClass == CKO_PUBLIC_KEY) {
            publicModulus = e2e::WithoutLeadingZeros(o.modulus);
        }
    }
    EXPECT_EQ(certificates, 1);
    EXPECT_FALSE(certificateKey.modulus.empty());
    EXPECT_EQ(certificateKey.modulus, publicModulus);
}

TEST_P(OtherSerializer, EncryptionCertificateIsSaved)
{
    ASSERT_TRUE(Login(std::string("#") + SimDemo::Encryption.Id, SimDemo::Encryption.ChallengeCode))
        << ::testing::PrintToString(ui.Texts());
    TempDir dir;
    const auto file = dir.path() / "encryption.pfx";
    ui.QueueSaveFileName(file.string());
    e2e::AnswerPasswordDialog("secret12", "secret12");
    ClickDownload();

    EXPECT_TRUE(OnFinalScreen()) << ::testing::PrintToString(ui.Texts());
    EXPECT_TRUE(OpensWithPassword(file, "secret12"));
    EXPECT_EQ(sim.state().count(SimDemo::Encryption.Id, "confirmations"), 1);
}

TEST_P(OtherSerializer, AadhaarRowShowsTheNumberAlone)
{
    ASSERT_TRUE(Login(std::string("#") + SimDemo::Aadhaar.Id, SimDemo::Aadhaar.ChallengeCode))
        << ::testing::PrintToString(ui.Texts());
    EXPECT_EQ(DnValue("Aadhaar Number"), "XXXXXXXX4321");
}

INSTANTIATE_TEST_SUITE_P(Hosts, OtherSerializer, ::testing::ValuesIn(kStyles),
                         [](const auto& info) { return std::string(info.param.name); });
