#pragma once
// Drives the real main window offscreen through an enrolment: the authority
// simulator over a real socket (the internal server, '#' prefix, points at
// it), a SoftHSM2 token registered as the "TRUST KEY CSP V1.0" provider, and
// the scripted UI port answering message boxes and the save dialog. Wait
// dialogs are shortened through the wait scale.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ErrorMsgDlg.h"
#include "app/QuilletDlg.h"
#include "app/WaitTimings.h"
#include "session/EnrolmentSession.h"
#include "certreq/Validatedownload.h"
#include "token/Pkcs11Manager.h"
#include "service/ServiceTestSeam.h"
#include "tests/app/DialogAnswers.h"
#include "tests/app/WindowTestKit.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/SimServer.h"
#include "tests/support/SoftHsmToken.h"
#include "tests/support/TempDir.h"

namespace e2e {

inline constexpr const char* Provider = "TRUST KEY CSP V1.0";

// The real window against the simulator, with the provider registry in a
// folder of the test's own; the token is the deriving fixture's.
struct WindowAtSimulator : ::testing::Test {
    SimServer sim;
    ScriptedUi ui;
    std::unique_ptr<CQuilletiDlg> window;

    explicit WindowAtSimulator(std::vector<std::string> simArgs = {}) : sim(std::move(simArgs)) {}

    // Waits shortened, providers listed from registry, and a first window.
    void OpenWithRegistry(const std::filesystem::path& registry)
    {
        SetWaitScale(0.001);
        thePKCS11Manager.locations.registry = registry;
        StartAfresh();
    }

    // A new session, service client and window, as at a new start.
    void StartAfresh()
    {
        window.reset();
        ResetSession();
        ResetServiceForTesting();
        PointServerAt(ServerKind::Internal, sim.baseUrl());
        window = std::make_unique<CQuilletiDlg>();
        window->show();
    }
    void TearDown() override
    {
        window.reset();
        thePKCS11Manager.locations = ProviderLocations{};
        SetWaitScale(1.0);
        ResetServiceForTesting();
    }

    QWidget* control(int id) const { return window->Control(id); }

    // Logs in from the login screen; true when the confirmation screen shows.
    bool Login(const std::string& id, const std::string& challengeCode)
    {
        window->ControlAs<QLineEdit>(ctl::ApplicationIdBox)->setText(QString::fromStdString(id));
        window->ControlAs<QLineEdit>(ctl::ChallengeCodeBox)->setText(QString::fromStdString(challengeCode));
        kit::Click(control(ctl::Login));
        return window->CurrentScreen() == CQuilletiDlg::Screen::Confirmation;
    }

    void TypeTokenPassword(const std::string& pin)
    {
        window->ControlAs<QLineEdit>(ctl::TokenPasswordBox)->setText(QString::fromStdString(pin));
    }

    void ClickDownload() { kit::Click(control(ctl::Download)); }

    bool Locked() const
    {
        return Session().Finished && !control(ctl::Download)->isEnabled() && !control(ctl::Reject)->isEnabled();
    }
    bool OnFinalScreen() const { return window->CurrentScreen() == CQuilletiDlg::Screen::Final; }
};

// A SoftHSM2 token registered as the provider.
struct Enrolment : WindowAtSimulator {
    SoftHsmToken token;

    explicit Enrolment(std::vector<std::string> simArgs = {}, std::string tokenPin = "123456")
        : WindowAtSimulator(std::move(simArgs)), token("Quillet Test", std::move(tokenPin))
    {
    }

    void SetUp() override
    {
        const std::filesystem::path vendor = token.InstallModuleAs("trustkey", "libwdpkcs.so");
        OpenWithRegistry(token.WriteProviderRegistry({{Provider, (vendor / "libtkcsp.so").string()}}));
    }

    // The provider's module becomes the fault-injecting module over the
    // same SoftHSM2 token (its faults chosen by FAULTP11_* variables).
    void UseFaultModule()
    {
        const std::filesystem::path vendor = token.directory() / "vendors" / "faulty";
        std::filesystem::create_directories(vendor);
        std::filesystem::create_symlink(FAULTP11_MODULE, vendor / "libwdpkcs.so");
        thePKCS11Manager.locations.registry = token.WriteProviderRegistry({{Provider, (vendor / "libtkcsp.so").string()}});
    }
};

// The RSA modulus and exponent of a DER certificate's public key, as unsigned
// big-endian bytes without leading zeros.
struct RsaPublic {
    std::vector<unsigned char> modulus, exponent;
};
inline RsaPublic CertificatePublicKey(const std::vector<unsigned char>& der)
{
    RsaPublic out;
    const unsigned char* p = der.data();
    std::unique_ptr<X509, decltype(&X509_free)> cert(d2i_X509(nullptr, &p, long(der.size())), X509_free);
    if (!cert)
        return out;
    EVP_PKEY* key = X509_get0_pubkey(cert.get());
    for (auto [name, target] : {std::pair{OSSL_PKEY_PARAM_RSA_N, &out.modulus},
                                std::pair{OSSL_PKEY_PARAM_RSA_E, &out.exponent}}) {
        BIGNUM* bn = nullptr;
        if (key && EVP_PKEY_get_bn_param(key, name, &bn) == 1) {
            target->resize(std::size_t(BN_num_bytes(bn)));
            BN_bn2bin(bn, target->data());
        }
        BN_free(bn);
    }
    return out;
}

inline std::vector<unsigned char> WithoutLeadingZeros(std::vector<unsigned char> v)
{
    std::size_t i = 0;
    while (i + 1 < v.size() && v[i] == 0)
        ++i;
    return {v.begin() + long(i), v.end()};
}

}  // namespace e2e
