#pragma once
// A certifying authority of the benchmark's own, playing the service: it
// issues a certificate for the public key and subject of a request. Its time
// is taken out of every figure.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <vector>

class BenchCa {
public:
    BenchCa();
    ~BenchCa();
    BenchCa(const BenchCa&) = delete;
    BenchCa& operator=(const BenchCa&) = delete;

    // DER of the certificate for the DER request; empty when the request
    // cannot be read or its signature does not verify.
    std::vector<unsigned char> Issue(const std::vector<unsigned char>& requestDer);

private:
    EVP_PKEY* key_ = nullptr;
    X509_NAME* name_ = nullptr;
    long serial_ = 1;
};
