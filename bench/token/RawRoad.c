/*
 * Runs the bare PKCS#11 sequences the benchmarks compare against: raw_probe_module initialises a
 * module and counts the slots whose token info reads, and raw_token_road goes from login to a
 * stored, read-back certificate. Both load the module through LoadModule, then call C_Finalize
 * before C_Initialize so that a module left initialised by an earlier call in the same process
 * starts fresh. Inside the road, PublicKey turns the token's modulus and exponent into an OpenSSL
 * key, and SignedRequest has the token sign a request for it. The caller's issue callback returns
 * the certificate, and ReadBack checks what was stored against it. Failures in the larger
 * functions end at a single done label that frees whatever was allocated so far.
 */
#include "bench/token/RawRoad.h"

#include <dlfcn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include "base/Pkcs11Api.h"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Records the failing step's name for the caller and jumps to cleanup; it needs a failed pointer
   and a done label in the enclosing function, which only raw_token_road provides. */
#define FAIL(step)          \
    do {                    \
        *failed = step;     \
        goto done;          \
    } while (0)

/* Returns the module's function table, or NULL when the library cannot be opened, lacks
   C_GetFunctionList, or that call fails. The handle is never closed, and dlopen on the same path
   returns the library already loaded, so a later call shares the module's state, including whether
   C_Initialize has run. */
static CK_FUNCTION_LIST* LoadModule(const char* path)
{
    /* Kept loaded, as the client keeps an initialised module. */
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    CK_C_GetFunctionList get = library ? (CK_C_GetFunctionList)dlsym(library, "C_GetFunctionList") : NULL;
    CK_FUNCTION_LIST* f = NULL;
    if (!get || get(&f) != CKR_OK)
        return NULL;
    return f;
}

long raw_probe_module(const char* modulePath)
{
    CK_FUNCTION_LIST* f = LoadModule(modulePath);
    CK_ULONG count = 0, i;
    CK_SLOT_ID ids[16];
    long withToken = 0;
    if (!f)
        return -1;
    /* Any earlier initialisation of this module in the process is undone first, since C_Initialize
       on a still-initialised module does not return CKR_OK and the probe would report -1; the
       result is ignored because a fresh module merely reports that it is not initialised. */
    f->C_Finalize(NULL);
    /* The first C_GetSlotList passes NULL to learn only how many slots have a token present. */
    if (f->C_Initialize(NULL) != CKR_OK || f->C_GetSlotList(CK_TRUE, NULL, &count) != CKR_OK)
        return -1;
    /* The count is capped at the array's 16 entries before the second call fills ids. */
    if (count > 16)
        count = 16;
    if (f->C_GetSlotList(CK_TRUE, ids, &count) != CKR_OK)
        return -1;
    /* Each listed slot whose C_GetTokenInfo succeeds adds one, so the result runs from 0 to 16; a
       module that fails earlier gives -1. */
    for (i = 0; i < count; ++i) {
        CK_TOKEN_INFO info;
        if (f->C_GetTokenInfo(ids[i], &info) == CKR_OK)
            ++withToken;
    }
    return withToken;
}

/* Builds an RSA public key from big-endian modulus and exponent bytes through OpenSSL's parameter
   builder. key stays NULL unless every step, the final fromdata included, succeeds, and all
   intermediates are freed either way, so the caller owns only the returned key. */
static EVP_PKEY* PublicKey(const unsigned char* modulus, size_t modulusSize, const unsigned char* exponent,
                           size_t exponentSize)
{
    BIGNUM* n = BN_bin2bn(modulus, (int)modulusSize, NULL);
    BIGNUM* e = BN_bin2bn(exponent, (int)exponentSize, NULL);
    OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
    OSSL_PARAM* params = NULL;
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(NULL, "RSA", NULL);
    EVP_PKEY* key = NULL;
    if (n && e && builder && context && OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_N, n) &&
        OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_E, e) &&
        (params = OSSL_PARAM_BLD_to_param(builder)) != NULL && EVP_PKEY_fromdata_init(context) > 0)
        EVP_PKEY_fromdata(context, &key, EVP_PKEY_PUBLIC_KEY, params);
    OSSL_PARAM_free(params);
    EVP_PKEY_CTX_free(context);
    OSSL_PARAM_BLD_free(builder);
    BN_free(e);
    BN_free(n);
    return key;
}

/* DER of the request for key, signed by the token with privateKey. */
static unsigned char* SignedRequest(CK_FUNCTION_LIST* f, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE privateKey,
                                    EVP_PKEY* key, size_t* size)
{
    X509_REQ* request = X509_REQ_new();
    X509_NAME* name = X509_NAME_new();
    X509_ALGOR* algorithm = X509_ALGOR_new();
    unsigned char *tbs = NULL, *der = NULL, *out;
    /* 512 bytes holds the signature of an RSA key of up to 4096 bits; C_Sign replaces
       signatureSize with the actual length. */
    unsigned char signature[512];
    CK_ULONG signatureSize = sizeof signature;
    /* CKM_SHA256_RSA_PKCS has the token hash with SHA-256 and apply PKCS#1 v1.5 padding, matching
       the sha256WithRSAEncryption algorithm written into the request. */
    CK_MECHANISM mechanism = {CKM_SHA256_RSA_PKCS, NULL, 0};
    const ASN1_BIT_STRING* constSignature = NULL;
    int tbsSize, derSize;
    *size = 0;
    /* Any failing setup step leaves der NULL and *size 0 for the caller. */
    if (!request || !name || !algorithm ||
        !X509_NAME_add_entry_by_txt(name, "C", V_ASN1_PRINTABLESTRING, (const unsigned char*)"IN", -1, -1, 0) ||
        !X509_NAME_add_entry_by_txt(name, "CN", V_ASN1_PRINTABLESTRING, (const unsigned char*)"ASHA RAO", -1, -1,
                                    0) ||
        !X509_REQ_set_version(request, 0) || !X509_REQ_set_subject_name(request, name) ||
        !X509_REQ_set_pubkey(request, key))
        goto done;
    X509_ALGOR_set0(algorithm, OBJ_nid2obj(NID_sha256WithRSAEncryption), V_ASN1_NULL, NULL);
    /* i2d_re_X509_REQ_tbs encodes the request info afresh into a new buffer tbs; those bytes are
       what the token signs. */
    if (!X509_REQ_set1_signature_algo(request, algorithm) || (tbsSize = i2d_re_X509_REQ_tbs(request, &tbs)) <= 0)
        goto done;
    /* The private key stays on the token: signing runs in the logged-in session and only the
       signature comes back. */
    if (f->C_SignInit(session, &mechanism, privateKey) != CKR_OK ||
        f->C_Sign(session, tbs, (CK_ULONG)tbsSize, signature, &signatureSize) != CKR_OK)
        goto done;
    /* OpenSSL hands out the signature only as const; the cast lets the token's bytes be written
       into the request's own bit string. */
    X509_REQ_get0_signature(request, &constSignature, NULL);
    {
        ASN1_BIT_STRING* bits = (ASN1_BIT_STRING*)constSignature;
        ASN1_BIT_STRING_set(bits, signature, (int)signatureSize);
        /* Clearing the unused-bit count and setting ASN1_STRING_FLAG_BITS_LEFT makes the encoder
           write the signature exactly as given, with zero unused bits, instead of deriving a count
           from trailing zero bits. */
        bits->flags &= ~(ASN1_STRING_FLAG_BITS_LEFT | 0x07);
        bits->flags |= ASN1_STRING_FLAG_BITS_LEFT;
    }
    /* The first call with NULL only measures; the second writes through out, which i2d advances
       past the written bytes, so der still points at the start. */
    derSize = i2d_X509_REQ(request, NULL);
    if (derSize <= 0 || (der = malloc((size_t)derSize)) == NULL)
        goto done;
    out = der;
    i2d_X509_REQ(request, &out);
    *size = (size_t)derSize;
/* tbs, the algorithm, the name and the request are freed on every path; the caller frees der with
   free. */
done:
    OPENSSL_free(tbs);
    X509_ALGOR_free(algorithm);
    X509_NAME_free(name);
    X509_REQ_free(request);
    return der;
}

/* One attribute's value (malloc'd), read as the road reads it: its length,
 * then the value. 0 on success. */
static int ReadAttribute(CK_FUNCTION_LIST* f, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                         CK_ATTRIBUTE_TYPE type, unsigned char** value, CK_ULONG* size)
{
    /* The first call with a NULL buffer returns only the length; one extra byte is allocated so
       that a zero-length value still gets a buffer rather than depending on malloc(0). */
    CK_ATTRIBUTE attribute = {type, NULL, 0};
    *value = NULL;
    if (f->C_GetAttributeValue(session, object, &attribute, 1) != CKR_OK ||
        (*value = malloc(attribute.ulValueLen + 1)) == NULL)
        return 1;
    attribute.pValue = *value;
    /* The second call fills the buffer; on failure the buffer is freed, so the caller sees NULL
       and has nothing to free. */
    if (f->C_GetAttributeValue(session, object, &attribute, 1) != CKR_OK) {
        free(*value);
        *value = NULL;
        return 1;
    }
    *size = attribute.ulValueLen;
    /* On success the caller owns *value and must free it. */
    return 0;
}

/* The read-back before the download is confirmed: the certificate object
 * holds the issued DER, its key is the public key made on the token, and
 * the three objects share CKA_ID and CKA_LABEL. 0 when all holds. */
static int ReadBack(CK_FUNCTION_LIST* f, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE certificate,
                    CK_OBJECT_HANDLE publicKey, CK_OBJECT_HANDLE privateKey, const unsigned char* issued,
                    size_t issuedSize, const BIGNUM* modulus)
{
    /* Both attributes must be byte-identical on the certificate, the private key and the public
       key. */
    static const CK_ATTRIBUTE_TYPE shared[] = {CKA_ID, CKA_LABEL};
    unsigned char *value = NULL, *n = NULL, *e = NULL;
    CK_ULONG valueSize = 0, nSize = 0, eSize = 0;
    BIGNUM* tokenModulus = NULL;
    int bad = 1, i;
    /* Checks stop at the first failure: the stored CKA_VALUE must equal the issued DER in length
       and bytes, and the public key's modulus, compared as a number so leading zero bytes do not
       matter, must equal the certificate's; the exponent must at least be readable. */
    if (ReadAttribute(f, session, certificate, CKA_VALUE, &value, &valueSize) || valueSize != issuedSize ||
        memcmp(value, issued, issuedSize) != 0 || ReadAttribute(f, session, publicKey, CKA_MODULUS, &n, &nSize) ||
        ReadAttribute(f, session, publicKey, CKA_PUBLIC_EXPONENT, &e, &eSize) ||
        (tokenModulus = BN_bin2bn(n, (int)nSize, NULL)) == NULL || BN_cmp(tokenModulus, modulus) != 0)
        goto done;
    for (i = 0; i < 2; ++i) {
        unsigned char *a = NULL, *b = NULL, *c = NULL;
        CK_ULONG aSize = 0, bSize = 0, cSize = 0;
        /* A read failure or any mismatch in length or bytes among the three values counts as a
           difference; the short-circuit keeps memcmp off buffers that were never read. */
        int differ = ReadAttribute(f, session, certificate, shared[i], &a, &aSize) ||
                     ReadAttribute(f, session, privateKey, shared[i], &b, &bSize) ||
                     ReadAttribute(f, session, publicKey, shared[i], &c, &cSize) || aSize != bSize ||
                     bSize != cSize || memcmp(a, b, aSize) != 0 || memcmp(b, c, bSize) != 0;
        free(a);
        free(b);
        free(c);
        if (differ)
            goto done;
    }
    /* bad reaches 0 only after the value, the modulus and both shared attributes have passed. */
    bad = 0;
done:
    BN_free(tokenModulus);
    free(e);
    free(n);
    free(value);
    return bad;
}

/* The steps run strictly in order; *failed stays empty on success. Only the first slot with a
   token is used, and only after every listed slot's info has been read. */
int raw_token_road(const char* modulePath, const char* pin, raw_issue_fn issue, void* context, const char** failed)
{
    CK_FUNCTION_LIST* f = LoadModule(modulePath);
    CK_INFO info;
    CK_SLOT_ID ids[16];
    CK_ULONG count = 0, i;
    CK_TOKEN_INFO tokenInfo;
    /* session stays CK_INVALID_HANDLE until C_OpenSession succeeds, so cleanup closes a session
       only when one was opened and never touches f when the module failed to load. */
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    CK_OBJECT_HANDLE publicKey, privateKey, found, certificateObject;
    CK_BBOOL yes = CK_TRUE, no = CK_FALSE;
    /* A 2048-bit modulus with public exponent 65537, the big-endian bytes 01 00 01. */
    CK_ULONG bits = 2048, foundCount = 0;
    CK_BYTE exponent[] = {1, 0, 1};
    CK_MECHANISM generation = {CKM_RSA_PKCS_KEY_PAIR_GEN, NULL, 0};
    /* guid holds 16 random bytes; id holds their text form in braces, 38 characters plus the
       terminating NUL. */
    unsigned char guid[16], id[39];
    char label[] = "Tavrin";
    unsigned char *e = NULL, *n = NULL, *e2 = NULL, *n2 = NULL, *request = NULL, *certificateDer = NULL;
    unsigned char *subject = NULL, *issuer = NULL, *serial = NULL, *value = NULL, *keyLabel = NULL, *keyId = NULL;
    /* Room for a modulus of up to 4096 bits; a longer one fails the certificate step. */
    unsigned char modulus[512];
    size_t requestSize = 0, certificateSize = 0;
    EVP_PKEY *key = NULL, *certificateKey = NULL;
    X509* certificate = NULL;
    BIGNUM* certificateModulus = NULL;
    int modulusSize, subjectSize, issuerSize, serialSize, valueSize, result = 1;
    *failed = "";

    if (!f)
        FAIL("C_GetFunctionList");
    f->C_Finalize(NULL);
    if (f->C_Initialize(NULL) != CKR_OK || f->C_GetInfo(&info) != CKR_OK)
        FAIL("C_Initialize");
    /* A module with no token in any slot fails here, before any slot is used. */
    if (f->C_GetSlotList(CK_TRUE, NULL, &count) != CKR_OK || count == 0)
        FAIL("C_GetSlotList");
    if (count > 16)
        count = 16;
    if (f->C_GetSlotList(CK_TRUE, ids, &count) != CKR_OK)
        FAIL("C_GetSlotList");
    for (i = 0; i < count; ++i) {
        CK_SLOT_INFO slotInfo;
        if (f->C_GetSlotInfo(ids[i], &slotInfo) != CKR_OK)
            FAIL("C_GetSlotInfo");
    }
    if (f->C_GetTokenInfo(ids[0], &tokenInfo) != CKR_OK)
        FAIL("C_GetTokenInfo");
    /* A read-write session is needed because the key pair and the certificate are created as token
       objects. */
    if (f->C_OpenSession(ids[0], CKF_SERIAL_SESSION | CKF_RW_SESSION, NULL, NULL, &session) != CKR_OK)
        FAIL("C_OpenSession");
    /* The PIN state just before the login: a locked token is not tried. */
    if (f->C_GetTokenInfo(ids[0], &tokenInfo) != CKR_OK || (tokenInfo.flags & CKF_USER_PIN_LOCKED) ||
        !(tokenInfo.flags & CKF_USER_PIN_INITIALIZED))
        FAIL("PIN state");
    /* The PIN is passed without its terminating NUL, its length taken from strlen. */
    if (f->C_Login(session, CKU_USER, (CK_UTF8CHAR*)pin, strlen(pin)) != CKR_OK)
        FAIL("C_Login");

    RAND_bytes(guid, sizeof guid);
    /* Hexadecimal groups of 8-4-4-4-12 in braces; because CKA_ID below is given sizeof id, all 39
       bytes, the NUL included, are stored, and likewise the label's 7 bytes. */
    snprintf((char*)id, sizeof id, "{%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
             guid[0], guid[1], guid[2], guid[3], guid[4], guid[5], guid[6], guid[7], guid[8], guid[9], guid[10],
             guid[11], guid[12], guid[13], guid[14], guid[15]);
    {
        /* Both halves get the same CKA_ID and CKA_LABEL, which ReadBack later requires of the
           certificate too; the private key is a private, sensitive token object that may sign and
           decrypt. */
        CK_ATTRIBUTE publicTemplate[] = {
            {CKA_ID, id, sizeof id},          {CKA_LABEL, label, sizeof label},
            {CKA_TOKEN, &yes, 1},             {CKA_ENCRYPT, &yes, 1},
            {CKA_VERIFY, &yes, 1},            {CKA_MODULUS_BITS, &bits, sizeof bits},
            {CKA_PUBLIC_EXPONENT, exponent, sizeof exponent},
        };
        CK_ATTRIBUTE privateTemplate[] = {
            {CKA_ID, id, sizeof id},  {CKA_LABEL, label, sizeof label}, {CKA_TOKEN, &yes, 1},
            {CKA_PRIVATE, &yes, 1},   {CKA_SENSITIVE, &yes, 1},         {CKA_DECRYPT, &yes, 1},
            {CKA_SIGN, &yes, 1},
        };
        /* The 7 passed for each template must match the arrays' lengths. */
        if (f->C_GenerateKeyPair(session, &generation, publicTemplate, 7, privateTemplate, 7, &publicKey,
                                 &privateKey) != CKR_OK)
            FAIL("C_GenerateKeyPair");
    }
    {
        /* The public values: lengths, the public key's, the private key's
         * (twice), as the road reads them. */
        CK_ATTRIBUTE values[] = {{CKA_PUBLIC_EXPONENT, NULL, 0}, {CKA_MODULUS, NULL, 0}};
        /* With NULL buffers this call reports only the two lengths. */
        if (f->C_GetAttributeValue(session, publicKey, values, 2) != CKR_OK)
            FAIL("C_GetAttributeValue");
        e = malloc(values[0].ulValueLen);
        n = malloc(values[1].ulValueLen);
        e2 = malloc(values[0].ulValueLen);
        n2 = malloc(values[1].ulValueLen);
        if (!e || !n || !e2 || !n2)
            FAIL("malloc");
        values[0].pValue = e;
        values[1].pValue = n;
        /* The same template is filled from the public key and then from the private key, so e and
           n end up holding what the private key returned, with the lengths that call left. */
        if (f->C_GetAttributeValue(session, publicKey, values, 2) != CKR_OK ||
            f->C_GetAttributeValue(session, privateKey, values, 2) != CKR_OK)
            FAIL("C_GetAttributeValue");
        {
            /* A second read of the private key's values into separate buffers, sized by the
               lengths from the previous call. */
            CK_ATTRIBUTE again[] = {{CKA_PUBLIC_EXPONENT, e2, values[0].ulValueLen},
                                    {CKA_MODULUS, n2, values[1].ulValueLen}};
            if (f->C_GetAttributeValue(session, privateKey, again, 2) != CKR_OK)
                FAIL("C_GetAttributeValue");
        }
        /* The key built from n and e is the one the request carries and signs for. */
        key = PublicKey(n, values[1].ulValueLen, e, values[0].ulValueLen);
        if (!key)
            FAIL("public key");
    }
    request = SignedRequest(f, session, privateKey, key, &requestSize);
    if (!request)
        FAIL("request");
    if (issue(context, request, requestSize, &certificateDer, &certificateSize) != 0)
        FAIL("issue");

    {
        /* d2i_X509 advances p, so a copy is passed to keep certificateDer intact for ReadBack and
           for freeing. */
        const unsigned char* p = certificateDer;
        certificate = d2i_X509(NULL, &p, (long)certificateSize);
    }
    /* X509_get0_pubkey borrows the key from certificate, so it is not freed; the modulus is pulled
       out as a BIGNUM freed at done. */
    if (!certificate || (certificateKey = X509_get0_pubkey(certificate)) == NULL ||
        !EVP_PKEY_get_bn_param(certificateKey, OSSL_PKEY_PARAM_RSA_N, &certificateModulus) ||
        (modulusSize = BN_num_bytes(certificateModulus)) > (int)sizeof modulus)
        FAIL("certificate");
    /* BN_bn2bin writes the minimal big-endian bytes, modulusSize of them, which become the
       CKA_MODULUS value searched for. */
    BN_bn2bin(certificateModulus, modulus);
    {
        CK_OBJECT_CLASS privateClass = CKO_PRIVATE_KEY;
        CK_KEY_TYPE rsa = CKK_RSA;
        CK_ATTRIBUTE search[] = {{CKA_CLASS, &privateClass, sizeof privateClass},
                                 {CKA_KEY_TYPE, &rsa, sizeof rsa},
                                 {CKA_MODULUS, modulus, (CK_ULONG)modulusSize}};
        /* The search asks for at most one handle and must find exactly one RSA private key with
           that modulus. */
        if (f->C_FindObjectsInit(session, search, 3) != CKR_OK ||
            f->C_FindObjects(session, &found, 1, &foundCount) != CKR_OK || foundCount != 1 ||
            f->C_FindObjectsFinal(session) != CKR_OK)
            FAIL("find");
    }
    {
        /* names is read twice, first for lengths and then into buffers; lengths is a third read
           with NULL buffers that only reports the lengths again. */
        CK_ATTRIBUTE names[] = {{CKA_LABEL, NULL, 0}, {CKA_ID, NULL, 0}};
        CK_ATTRIBUTE lengths[] = {{CKA_LABEL, NULL, 0}, {CKA_ID, NULL, 0}};
        if (f->C_GetAttributeValue(session, found, names, 2) != CKR_OK)
            FAIL("C_GetAttributeValue");
        keyLabel = malloc(names[0].ulValueLen + 1);
        keyId = malloc(names[1].ulValueLen + 1);
        if (!keyLabel || !keyId)
            FAIL("malloc");
        names[0].pValue = keyLabel;
        names[1].pValue = keyId;
        if (f->C_GetAttributeValue(session, found, names, 2) != CKR_OK ||
            f->C_GetAttributeValue(session, found, lengths, 2) != CKR_OK)
            FAIL("C_GetAttributeValue");
        /* With a NULL output pointer each i2d call allocates its buffer, freed at done with
           OPENSSL_free, and returns the length, or zero or less on failure. */
        subjectSize = i2d_X509_NAME(X509_get_subject_name(certificate), &subject);
        issuerSize = i2d_X509_NAME(X509_get_issuer_name(certificate), &issuer);
        serialSize = i2d_ASN1_INTEGER(X509_get_serialNumber(certificate), &serial);
        valueSize = i2d_X509(certificate, &value);
        if (subjectSize <= 0 || issuerSize <= 0 || serialSize <= 0 || valueSize <= 0)
            FAIL("certificate DER");
        {
            CK_OBJECT_CLASS certificateClass = CKO_CERTIFICATE;
            CK_CERTIFICATE_TYPE x509 = CKC_X_509;
            /* The certificate carries the found key's own CKA_LABEL and CKA_ID so that it pairs
               with the key; it is a public token object, and the 11 below must match this array's
               length. */
            CK_ATTRIBUTE object[] = {
                {CKA_CLASS, &certificateClass, sizeof certificateClass},
                {CKA_TOKEN, &yes, 1},
                {CKA_PRIVATE, &no, 1},
                {CKA_MODIFIABLE, &yes, 1},
                {CKA_LABEL, keyLabel, names[0].ulValueLen},
                {CKA_CERTIFICATE_TYPE, &x509, sizeof x509},
                {CKA_SUBJECT, subject, (CK_ULONG)subjectSize},
                {CKA_ID, keyId, names[1].ulValueLen},
                {CKA_ISSUER, issuer, (CK_ULONG)issuerSize},
                {CKA_SERIAL_NUMBER, serial, (CK_ULONG)serialSize},
                {CKA_VALUE, value, (CK_ULONG)valueSize},
            };
            if (f->C_CreateObject(session, object, 11, &certificateObject) != CKR_OK)
                FAIL("C_CreateObject");
        }
    }
    /* ReadBack compares against the issued bytes and the certificate's modulus, not against the
       attributes just written. */
    if (ReadBack(f, session, certificateObject, publicKey, privateKey, certificateDer, certificateSize,
                 certificateModulus))
        FAIL("read-back");
    result = 0;
/* Cleanup runs on every path; the module is neither finalized nor unloaded, so it stays
   initialised until the next call starts with C_Finalize. */
done:
    if (session != CK_INVALID_HANDLE)
        f->C_CloseSession(session);
    OPENSSL_free(value);
    OPENSSL_free(serial);
    OPENSSL_free(issuer);
    OPENSSL_free(subject);
    BN_free(certificateModulus);
    X509_free(certificate);
    free(certificateDer);
    free(request);
    EVP_PKEY_free(key);
    free(keyId);
    free(keyLabel);
    free(n2);
    free(e2);
    free(n);
    free(e);
    return result;
}
