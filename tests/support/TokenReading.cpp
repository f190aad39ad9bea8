/*
 * Reads token data through any initialised PKCS#11 function list, with no fixture state of its
 * own.
 */
#include "tests/support/TokenReading.h"

#include <cstring>
#include <stdexcept>

namespace {

void Check(CK_RV rv, const char* what)
{
    if (rv != CKR_OK)
        throw std::runtime_error(std::string(what) + " returned " + std::to_string(rv));
}

}  // namespace

std::vector<unsigned char> ReadAttribute(CK_FUNCTION_LIST* f, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE o,
                                         CK_ATTRIBUTE_TYPE type)
{
    CK_ATTRIBUTE a{type, nullptr, 0};
    // The first call passes a null pValue, which asks only for the length; a failure or an
    // unavailable attribute yields an empty vector.
    if (f->C_GetAttributeValue(s, o, &a, 1) != CKR_OK || a.ulValueLen == CK_UNAVAILABLE_INFORMATION)
        return {};
    std::vector<unsigned char> value(a.ulValueLen);
    a.pValue = value.data();
    if (f->C_GetAttributeValue(s, o, &a, 1) != CKR_OK)
        return {};
    // The second call may report a shorter length than the first, so the buffer is trimmed to it.
    value.resize(a.ulValueLen);
    return value;
}

bool FindTokenSlot(CK_FUNCTION_LIST* f, const std::string& label, CK_SLOT_ID& slot)
{
    CK_ULONG count = 0;
    // Two calls are needed: the first gets the count of slots with a token present, the second
    // fills them in.
    Check(f->C_GetSlotList(CK_TRUE, nullptr, &count), "C_GetSlotList");
    std::vector<CK_SLOT_ID> slots(count);
    Check(f->C_GetSlotList(CK_TRUE, slots.data(), &count), "C_GetSlotList");
    // For example, "Quillet Test" (12 characters) gets 20 trailing spaces, and a longer label is
    // cut to 32 bytes. This matches the fixed label field byte for byte.
    std::string padded = label.substr(0, 32);
    padded.resize(32, ' ');
    for (CK_ULONG i = 0; i < count; ++i) {
        CK_TOKEN_INFO info{};
        // A slot whose C_GetTokenInfo fails is skipped rather than ending the search.
        if (f->C_GetTokenInfo(slots[i], &info) == CKR_OK &&
            std::memcmp(info.label, padded.data(), sizeof info.label) == 0) {
            slot = slots[i];
            return true;
        }
    }
    return false;
}
