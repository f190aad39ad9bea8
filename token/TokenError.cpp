/*
 * Reports failing PKCS#11 calls: ComposeTokenError joins the prefix, the CKR name and the code
 * text, and ReportTokenError logs that message, optionally keeps it in the two globals and
 * optionally shows it in a box.
 */
#include "token/TokenError.h"

#include <cstdint>

#include "session/UiPort.h"
#include "log/Log.h"
#include "token/CkrName.h"

std::string LastTokenErrorCode;
std::string LastTokenError;

std::string TokenErrorCodeText(CK_RV rv)
{
    // Masking to 32 bits and then casting to int32 prints 0xFFFFFFFF as -1, even where CK_RV is 64
    // bits wide.
    return std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(rv & 0xFFFFFFFFUL)));
}

std::string ComposeTokenError(const std::string& prefix, CK_RV rv)
{
    return prefix + GetCKRName(rv) + " with error code [" + TokenErrorCodeText(rv) + "]";
}

void ReportTokenError(const std::string& prefix, CK_RV rv, StoreError store, ErrorBox box)
{
    std::string message = ComposeTokenError(prefix, rv);
    if (store == StoreError::Yes) {
        LastTokenErrorCode = TokenErrorCodeText(rv);
        LastTokenError = message;
    }
    LogInfoText(message);
    if (box == ErrorBox::Yes)
        ShowErrorBox(message);
}

void ShowErrorBox(const std::string& message)
{
    Ui().ShowMessage(message, MessageIcon::Error);
}
