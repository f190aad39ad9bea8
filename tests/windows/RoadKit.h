#pragma once
// What the Windows road tests share: the simulator's base URL (from
// QUILLET_SIM_URL, empty when the test command did not start it), a fixture
// that starts each test at a simulator made afresh, the program's log as
// written so far, and OpenSSL's word on who issued a certificate.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "service/ServiceTestSeam.h"
#include "session/EnrolmentSession.h"
#include "tests/token/TestCertificates.h"
#include "tests/windows/SimControl.h"
#include "tests/windows/WineToken.h"

namespace roadkit {

inline std::string SimUrl()
{
    const char* url = std::getenv("QUILLET_SIM_URL");
    return url ? url : "";
}

// Each test starts with a session, a service client and a log of its own,
// the internal server pointed at the simulator, and the simulator back at its
// start: each demo application takes one confirmed download per run of it
// (the test command keeps the other tests that use it from running
// meanwhile). Skipped without a simulator; a road of its own starts in
// StartRoad, afterwards.
class SimulatorRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (SimUrl().empty())
            GTEST_SKIP() << "QUILLET_SIM_URL is not set: the road needs the authority simulator";
        sim_.emplace(SimUrl());
        sim_->Reset();
        std::remove("Log/Quillet.txt");
        ResetSession();
        ResetServiceForTesting();
        PointServerAt(ServerKind::Internal, SimUrl());
        StartRoad();
    }
    void TearDown() override { ResetServiceForTesting(); }
    virtual void StartRoad() {}

    std::optional<SimControl> sim_;
};

inline std::string LogText()
{
    std::ifstream in("Log/Quillet.txt", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Whether the DER certificate was signed by the CA in caPem.
inline bool IssuedBy(const std::vector<unsigned char>& der, const std::string& caPem)
{
    const unsigned char* p = der.data();
    std::unique_ptr<X509, decltype(&X509_free)> certificate(d2i_X509(nullptr, &p, static_cast<long>(der.size())),
                                                            X509_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(caPem.data(), static_cast<int>(caPem.size())),
                                                  BIO_free);
    std::unique_ptr<X509, decltype(&X509_free)> ca(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr),
                                                   X509_free);
    return certificate && ca && X509_verify(certificate.get(), X509_get0_pubkey(ca.get())) == 1;
}

// A signing enrolment's end on the token: one key pair and its certificate,
// linked by one CKA_ID (39 bytes) and one CKA_LABEL, a private key that
// cannot leave the token, and a certificate for that key issued by the CA in
// caPem. Call under ASSERT_NO_FATAL_FAILURE; certificate takes its DER.
inline void ExpectCertificateBesideItsKey(const std::vector<WineToken::Object>& objects, const std::string& caPem,
                                          std::vector<unsigned char>* certificate = nullptr)
{
    const auto privateKeys = WineToken::OfClass(objects, CKO_PRIVATE_KEY);
    const auto publicKeys = WineToken::OfClass(objects, CKO_PUBLIC_KEY);
    const auto certificates = WineToken::OfClass(objects, CKO_CERTIFICATE);
    ASSERT_EQ(privateKeys.size(), 1u);
    ASSERT_EQ(publicKeys.size(), 1u);
    ASSERT_EQ(certificates.size(), 1u);
    const WineToken::Object& key = privateKeys[0];
    EXPECT_EQ(key.id.size(), 39u);
    EXPECT_FALSE(key.label.empty());
    for (const WineToken::Object* o : {&publicKeys[0], &certificates[0]}) {
        EXPECT_EQ(o->id, key.id);
        EXPECT_EQ(o->label, key.label);
    }
    EXPECT_EQ(key.sensitive, std::vector<unsigned char>{CK_TRUE});
    EXPECT_EQ(key.extractable, std::vector<unsigned char>{CK_FALSE});
    EXPECT_EQ(testcert::CertificateModulus(certificates[0].value), key.modulus);
    EXPECT_TRUE(IssuedBy(certificates[0].value, caPem));
    if (certificate)
        *certificate = certificates[0].value;
}

}  // namespace roadkit
