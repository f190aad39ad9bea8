// Saving the encryption certificate's PKCS#12 file: decoding of the reply's
// Base64 text and the all-or-nothing, owner-only write.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "certreq/PfxFile.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

std::string Bytes(const std::vector<std::uint8_t>& v)
{
    return std::string(v.begin(), v.end());
}

std::string ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Base64 in lines of 76, each line ending the way .NET services write them
// inside XML: a carriage return as a character reference, then a line feed.
std::string XmlBase64(const std::string& bytes)
{
    std::string b64(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    b64.resize(static_cast<std::size_t>(n));
    std::string out;
    for (std::size_t i = 0; i < b64.size(); i += 76)
        out += b64.substr(i, 76) + "&#xD;\n";
    return out;
}

// A real PKCS#12 (EC key, self-signed certificate) protected by password.
std::string MakePkcs12(const char* password)
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 7);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Encryption Test"), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    X509_set_pubkey(cert.get(), key.get());
    X509_sign(cert.get(), key.get(), EVP_sha256());
    std::unique_ptr<PKCS12, decltype(&PKCS12_free)> p12(
        PKCS12_create(password, "enc", key.get(), cert.get(), nullptr, 0, 0, 0, 0, 0), PKCS12_free);
    unsigned char* der = nullptr;
    const int len = i2d_PKCS12(p12.get(), &der);
    std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(len));
    OPENSSL_free(der);
    return out;
}

}  // namespace

TEST(PfxDecode, DecodesWholeTextAcrossBreaksAndReferences)
{
    struct Case {
        const char* text;
        const char* bytes;
    } cases[] = {
        {"TWFu", "Man"},
        {"TWE=", "Ma"},
        {"TQ==", "M"},
        {"TWE", "Ma"},  // unpadded last group
        {"TWFu\nTWFu", "ManMan"},
        {"TWFu\r\nTWFu", "ManMan"},
        {"TWFu&#xD;\nTWFu&#13;&#10;TWFu", "ManManMan"},
        {"  TW\tFu  ", "Man"},
        {"TW&#70;u", "Man"},  // a reference to a Base64 character
        {"TQ=&#x3D;\n", "M"},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto out = DecodePfxText(c.text, &error);
        ASSERT_TRUE(out) << c.text << ": " << error;
        EXPECT_EQ(Bytes(*out), c.bytes) << c.text;
    }
    // Zero bytes are data like any other.
    const auto zeros = DecodePfxText("AAAA");
    ASSERT_TRUE(zeros);
    EXPECT_EQ(*zeros, std::vector<std::uint8_t>(3, 0));
}

TEST(PfxDecode, RejectsWhatWouldCutTheFileShort)
{
    for (const char* text : {"", "\n&#xD;\n", "TWFu!TWFu", "TWFuT", "TQ==TWFu", "T===",
                             "TW&#xD", "TW&bogus;Fu", "TWFu&#x110000;", "=TWFu", "TWFu\xC3\xA9"}) {
        std::string error;
        EXPECT_FALSE(DecodePfxText(text, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

TEST(PfxSave, WritesARealPkcs12OpenableWithItsPasswordOwnerOnly)
{
    TempDir dir;
    const std::string der = MakePkcs12("secret1");
    const fs::path target = dir.path() / "mine.pfx";
    // An existing, longer file is replaced, not appended to or left partly.
    { std::ofstream(target) << std::string(der.size() * 2, 'x'); }
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write |
                                fs::perms::group_read | fs::perms::others_read);

    const PfxSaveResult r = SavePfxFile(target.string(), XmlBase64(der));
    ASSERT_TRUE(r.Saved) << r.Error;
    EXPECT_EQ(ReadFile(target), der);

    struct stat st{};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_file(target.c_str(), "rb"), BIO_free);
    std::unique_ptr<PKCS12, decltype(&PKCS12_free)> p12(d2i_PKCS12_bio(bio.get(), nullptr),
                                                        PKCS12_free);
    ASSERT_TRUE(p12);
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    ASSERT_EQ(PKCS12_parse(p12.get(), "secret1", &key, &cert, nullptr), 1);
    EXPECT_TRUE(key && cert);
    EVP_PKEY_free(key);
    X509_free(cert);

    // Nothing but the target is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(PfxSave, FailuresAreReportedAndLeaveNothingBehind)
{
    TempDir dir;
    const fs::path locked = dir.path() / "locked";
    fs::create_directory(locked);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    // Root writes into a read-only folder anyway; /proc takes no files at all.
    const bool root = ::geteuid() == 0;
    const fs::path unwritable = root ? fs::path("/proc/quillet-test.pfx") : locked / "a.pfx";
    {
        const PfxSaveResult r = SavePfxFile(unwritable.string(), "TWFu");
        EXPECT_FALSE(r.Saved);
        EXPECT_FALSE(r.Error.empty());
        EXPECT_TRUE(fs::is_empty(locked));
    }
    {
        // The folder is a file.
        const fs::path file = dir.path() / "plain";
        { std::ofstream(file) << "x"; }
        const PfxSaveResult r = SavePfxFile((file / "a.pfx").string(), "TWFu");
        EXPECT_FALSE(r.Saved);
        fs::remove(file);
    }
    {
        const PfxSaveResult r = SavePfxFile((dir.path() / "missing" / "a.pfx").string(), "TWFu");
        EXPECT_FALSE(r.Saved);
        EXPECT_FALSE(r.Error.empty());
    }
    {
        // Bad text: the existing file is left as it was.
        const fs::path existing = dir.path() / "old.pfx";
        { std::ofstream(existing) << "old"; }
        const PfxSaveResult r = SavePfxFile(existing.string(), "TWFu!");
        EXPECT_FALSE(r.Saved);
        EXPECT_EQ(ReadFile(existing), "old");
    }
    {
        // A folder of that name cannot be replaced by the file.
        const fs::path folder = dir.path() / "folder.pfx";
        fs::create_directory(folder);
        const PfxSaveResult r = SavePfxFile(folder.string(), "TWFu");
        EXPECT_FALSE(r.Saved);
        EXPECT_TRUE(fs::is_directory(folder));
    }
    fs::permissions(locked, fs::perms::owner_all);
    // Only what the test made remains: no temporary files.
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_TRUE(e.path().filename() == "locked" || e.path().filename() == "old.pfx" ||
                    e.path().filename() == "folder.pfx")
            << e.path();
}
