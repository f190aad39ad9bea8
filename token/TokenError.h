#pragma once
// How a failing PKCS#11 call is reported: the message
//   <prefix><CKR name> with error code [<signed 32-bit decimal>]
// is logged, optionally kept as the last token error and optionally shown.
#include "base/Pkcs11Api.h"

#include <string>

// The last failing return value in decimal and the last composed message.
extern std::string LastTokenErrorCode;
extern std::string LastTokenError;

// The code text of rv: its low 32 bits as a signed decimal number.
std::string TokenErrorCodeText(CK_RV rv);
std::string ComposeTokenError(const std::string& prefix, CK_RV rv);

enum class StoreError { No, Yes };
enum class ErrorBox { No, Yes };
void ReportTokenError(const std::string& prefix, CK_RV rv, StoreError store, ErrorBox box);

// A box captioned "Quillet" with the message (through the UI port, which
// brings it to the window's thread when called from the download worker).
void ShowErrorBox(const std::string& message);
