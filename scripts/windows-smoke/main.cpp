// Prints one line from each library of the Windows prefix and exits non-zero
// when any of them does not work.
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHostAddress>
#include <QImage>
#include <QLabel>
#include <QPixmap>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "soapH.h"
#include "smoke.nsmap"

namespace {

// Hashes the three bytes of "abc" with SHA-256, prints the digest in hex, and passes only if it
// equals the fixed expected digest.
bool checkCrypto()
{
  const char text[] = "abc";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(text, 3, digest, &size, EVP_sha256(), nullptr) != 1)
    return false;
  std::string hex;
  char byte[3];
  for (unsigned int i = 0; i < size; ++i) {
    std::snprintf(byte, sizeof byte, "%02x", digest[i]);
    hex += byte;
  }
  std::printf("openssl: %s, sha256(abc) = %s\n", OpenSSL_version(OPENSSL_VERSION), hex.c_str());
  return hex == "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
}

bool checkSoap()
{
  // One gSOAP context serves both the DOM parse and the call, and it is freed only after the
  // result is taken.
  soap *ctx = soap_new1(SOAP_XML_STRICT);
  // The DOM parser, then a call over Windows Sockets to a port where nothing
  // listens, which must fail as a transport error rather than hang or crash.
  std::istringstream xml("<a xmlns=\"urn:quillet-smoke\"><b>42</b><b>43</b></a>");
  soap_dom_element dom(ctx);
  xml >> dom;
  const size_t children = dom.elt_size();
  std::string answer;
  const int rc = soap_call_ns__echo(ctx, "http://127.0.0.1:9/", nullptr, "ping", answer);
  std::printf("gsoap: %d, dom <%s> with %zu children, call to a closed port: %s (error %d)\n",
              GSOAP_VERSION, dom.tag() ? dom.tag() : "?", children,
              rc == SOAP_TCP_ERROR ? "refused" : "unexpected", rc);
  // Both <b> elements must be counted and the call must end in a TCP error; any other code,
  // success included, fails the check.
  const bool ok = children == 2 && rc == SOAP_TCP_ERROR;
  // soap_destroy, soap_end, then soap_free: the managed objects, then the context's temporary
  // data, then the context itself.
  soap_destroy(ctx);
  soap_end(ctx);
  soap_free(ctx);
  return ok;
}

bool checkQt(int &argc, char **argv)
{
  // QApplication must exist before any widget is made or grabbed, so it lives in this function's
  // scope.
  QApplication app(argc, argv);
  QLabel label(QStringLiteral("Quillet \u00e4\u00f6\u00fc"));
  label.resize(200, 40);
  const QImage image = label.grab().toImage();
  int dark = 0;
  // Counts pixels darker than mid grey in the grabbed label; the check needs at least one.
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      dark += qGray(image.pixel(x, y)) < 128;
  const QStringList families = QFontDatabase::families();
  std::printf("qt: %s on %s, %lld font families, label in \"%s\": %d dark pixels, ::1 is %s\n",
              qVersion(), qPrintable(QApplication::platformName()),
              static_cast<long long>(families.size()),
              qPrintable(QFontInfo(label.font()).family()), dark,
              QHostAddress(QStringLiteral("::1")).protocol() == QAbstractSocket::IPv6Protocol
                  ? "IPv6" : "not IPv6");
  // The IPv6 result is only printed and does not affect the outcome.
  return !families.isEmpty() && dark > 0;
}

} // namespace

int main(int argc, char **argv)
{
  // All three checks run even when an earlier one fails, so each library's line is printed.
  const bool crypto = checkCrypto();
  const bool soapOk = checkSoap();
  const bool qt = checkQt(argc, argv);
  std::printf("%s\n", crypto && soapOk && qt ? "all libraries work" : "FAILED");
  return crypto && soapOk && qt ? 0 : 1;
}
