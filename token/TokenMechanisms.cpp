/*
 * Reads a slot's mechanism list and, for the three RSA mechanisms the enrolment needs, their info,
 * then judges from those answers whether the token can make a 2048-bit key pair and how it can
 * sign RSA over SHA-256. ReadTokenMechanisms fills a TokenMechanisms; CanGenerateKeyPair, Signing
 * and Lacking only read it, all through Offers. A mechanism counts only when it is listed,
 * described without error, flagged for the use and sized to hold 2048 bits.
 */
#include "token/TokenMechanisms.h"

#include <algorithm>
#include <vector>

#include "token/CkrName.h"

namespace {

// Far above any real token's list; a module answering more is not believed.
constexpr CK_ULONG MostMechanisms = 4096;

// A size range of 0 to 0 states nothing; otherwise the key size must lie in it.
bool RangeHolds(const CK_MECHANISM_INFO& info, CK_ULONG bits)
{
    // Example: a range of 1024 to 4096 holds 2048, and so does 0 to 0; a range of 512 to 1024 does
    // not.
    if (info.ulMinKeySize == 0 && info.ulMaxKeySize == 0)
        return true;
    return info.ulMinKeySize <= bits && bits <= info.ulMaxKeySize;
}

bool Offers(const MechanismOffer& offer, CK_FLAGS flag)
{
    // A mechanism whose info could not be read never counts, even when it is listed.
    return offer.listed && !offer.infoRv && (offer.info.flags & flag) && RangeHolds(offer.info, EnrolmentKeyBits);
}

void ReadOffer(CK_FUNCTION_LIST* f, CK_SLOT_ID slot, CK_MECHANISM_TYPE type, MechanismOffer& offer)
{
    offer.listed = true;
    CK_MECHANISM_INFO info{};
    // A module without C_GetMechanismInfo is recorded as CKR_FUNCTION_NOT_SUPPORTED, so the offer
    // stays listed but never counts.
    const CK_RV rv = f->C_GetMechanismInfo ? f->C_GetMechanismInfo(slot, type, &info) : CKR_FUNCTION_NOT_SUPPORTED;
    if (rv == CKR_OK)
        offer.info = info;
    else
        offer.infoRv = rv;
}

std::string Unreadable(const MechanismOffer& offer)
{
    return offer.infoRv ? " (C_GetMechanismInfo returned " + GetCKRName(*offer.infoRv) + ")" : std::string();
}

}  // namespace

bool TokenMechanisms::CanGenerateKeyPair() const
{
    return Offers(keyPairGeneration, CKF_GENERATE_KEY_PAIR);
}

Sha256RsaSigning TokenMechanisms::Signing() const
{
    // Signing on the token over SHA-256 is preferred; plain RSA-PKCS is the fallback.
    if (Offers(sha256RsaPkcs, CKF_SIGN))
        return Sha256RsaSigning::OnToken;
    if (Offers(rsaPkcs, CKF_SIGN))
        return Sha256RsaSigning::ThroughRsaPkcs;
    return Sha256RsaSigning::No;
}

std::string TokenMechanisms::KeySizeRange() const
{
    const CK_MECHANISM_INFO& info = keyPairGeneration.info;
    if (info.ulMinKeySize == 0 && info.ulMaxKeySize == 0)
        return "sizes not stated";
    return std::to_string(info.ulMinKeySize) + " to " + std::to_string(info.ulMaxKeySize) + " bits";
}

std::string TokenMechanisms::Lacking() const
{
    // Without the list nothing else is known, so this single reason replaces every other.
    if (listRv != CKR_OK)
        return "the token does not tell which mechanisms it has (C_GetMechanismList returned " + GetCKRName(listRv) +
               ")";
    std::string lacking;
    auto add = [&lacking](const std::string& what) { lacking += (lacking.empty() ? "" : "; ") + what; };
    // The reasons follow the order of Offers' conditions; the last branch is reached only when the
    // stated size range excludes 2048.
    if (!CanGenerateKeyPair()) {
        if (!keyPairGeneration.listed)
            add("it cannot generate RSA key pairs (no CKM_RSA_PKCS_KEY_PAIR_GEN)");
        else if (keyPairGeneration.infoRv)
            add("it does not describe its RSA key pair generation" + Unreadable(keyPairGeneration));
        else if (!(keyPairGeneration.info.flags & CKF_GENERATE_KEY_PAIR))
            add("its CKM_RSA_PKCS_KEY_PAIR_GEN does not generate key pairs");
        else
            add("it cannot generate a 2048-bit RSA key pair (RSA key sizes " + KeySizeRange() + ")");
    }
    if (Signing() == Sha256RsaSigning::No)
        add("it cannot sign with RSA over SHA-256 (neither CKM_SHA256_RSA_PKCS nor CKM_RSA_PKCS for 2048-bit keys)" +
            Unreadable(sha256RsaPkcs.infoRv ? sha256RsaPkcs : rsaPkcs));
    return lacking;
}

TokenMechanisms ReadTokenMechanisms(CK_FUNCTION_LIST* f, CK_SLOT_ID slot)
{
    TokenMechanisms result;
    if (!f || !f->C_GetMechanismList) {
        result.listRv = CKR_FUNCTION_NOT_SUPPORTED;
        return result;
    }
    std::vector<CK_MECHANISM_TYPE> types;
    CK_RV rv = CKR_OK;
    // The list may grow between the two calls (a token inserted into a
    // reader): ask again a few times before giving up.
    for (int tries = 0; tries < 3; ++tries) {
        CK_ULONG count = 0;
        // The first call passes a null buffer and asks only for the count.
        rv = f->C_GetMechanismList(slot, nullptr, &count);
        if (rv != CKR_OK)
            break;
        // The count is refused before anything is allocated, so a wild count cannot size the
        // vector; it is reported as CKR_GENERAL_ERROR.
        if (count > MostMechanisms) {
            rv = CKR_GENERAL_ERROR;
            break;
        }
        types.assign(count, 0);
        rv = f->C_GetMechanismList(slot, types.data(), &count);
        if (rv == CKR_OK) {
            // The module may report fewer entries on the second call; the vector never grows past
            // the buffer the module filled.
            types.resize(std::min<CK_ULONG>(count, types.size()));
            break;
        }
        // Only CKR_BUFFER_TOO_SMALL leads to another try; after three such answers listRv stays
        // CKR_BUFFER_TOO_SMALL and no offer is read.
        if (rv != CKR_BUFFER_TOO_SMALL)
            break;
    }
    result.listRv = rv;
    if (rv != CKR_OK)
        return result;
    // Asked in a fixed order, whatever order the module lists them in.
    auto listed = [&types](CK_MECHANISM_TYPE type) {
        return std::find(types.begin(), types.end(), type) != types.end();
    };
    if (listed(CKM_RSA_PKCS_KEY_PAIR_GEN))
        ReadOffer(f, slot, CKM_RSA_PKCS_KEY_PAIR_GEN, result.keyPairGeneration);
    if (listed(CKM_SHA256_RSA_PKCS))
        ReadOffer(f, slot, CKM_SHA256_RSA_PKCS, result.sha256RsaPkcs);
    if (listed(CKM_RSA_PKCS))
        ReadOffer(f, slot, CKM_RSA_PKCS, result.rsaPkcs);
    return result;
}
