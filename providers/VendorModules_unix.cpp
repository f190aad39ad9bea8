#include "providers/VendorModules.h"

namespace {

// Sources: the vendors' Linux packages and install notes as their users and
// the signing applications that load these modules record them. Where two
// provider names share one Linux module the module belongs to the first of
// them; an administrator can name the other through a p11-kit module file
// (x-quillet-provider).
// Made on first use: the start-up manager copies it while the program's
// static objects are still being made.
const std::vector<VendorModule>& Table()
{
    static const std::vector<VendorModule> table = {
        // Bit4id Universal Middleware: the Linux package "bit4id-xpki" installs
        // /usr/lib/bit4id/libbit4xpki.so; signing tools also load it from
        // /usr/lib, and the older "ipki" build of the middleware as libbit4ipki.so.
        {L"Bit4id Universal Middleware Provider", "/usr/lib/bit4id/libbit4xpki.so"},
        {L"Bit4id Universal Middleware Provider", "/usr/lib/libbit4xpki.so"},
        {L"Bit4id Universal Middleware Provider", "/usr/lib/libbit4ipki.so"},
        // Feitian (EnterSafe) ePass2003: the "ePass2003-Castle" Linux SDK; its
        // install steps copy redist/libcastle.so.1.0.0 to /usr/lib, or leave the
        // SDK unpacked below /usr/lib. The second-generation module is
        // libcastle_v2.so.1.0.0.
        {L"EnterSafe ePass2003 CSP v1.0", "/usr/lib/libcastle.so.1.0.0"},
        {L"EnterSafe ePass2003 CSP v1.0", "/usr/lib/ePass2003-Linux-x64/x86_64/redist/libcastle.so.1.0.0"},
        {L"EnterSafe ePass2003 CSP v2.0", "/usr/lib/libcastle_v2.so.1.0.0"},
        {L"EnterSafe ePass2003 CSP v2.0", "/usr/local/lib/libcastle_v2.so.1.0.0"},
        // WatchData PROXKey: the Linux package installs
        // /usr/lib/WatchData/ProxKey/lib/libwdpkcs_SignatureP11.so, one module for
        // both CSP versions.
        {L"PROXKey CSP India V1.0", "/usr/lib/WatchData/ProxKey/lib/libwdpkcs_SignatureP11.so"},
        // TRUST KEY CSP V1.0 / V2.0: no public source names their Linux module;
        // such a token is found through the administrator's provider entry or a
        // p11-kit module file that names the provider.
        // SafeNet (eToken): SafeNet Authentication Client 10 for Linux installs
        // /usr/lib/libeTPkcs11.so; the older PKI Client and SAC 8/9 libeToken.so.
        {L"eToken Base Cryptographic Provider", "/usr/lib/libeTPkcs11.so"},
        {L"eToken Base Cryptographic Provider", "/usr/lib/libeToken.so"},
        // mToken CryptoID: no public source names its Linux module (see TRUST KEY).
    };
    return table;
}

}  // namespace

const std::vector<VendorModule>& VendorModuleTable()
{
    return Table();
}
