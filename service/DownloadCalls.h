#pragma once
// The second half of the enrolment: submitting the certification request,
// confirming a completed download and rejecting the DN details. All values
// come from the session; the wrappers show no messages.
#include <optional>
#include <string>
#include <vector>

// Submits CsrText (and, for an encryption certificate, EncryptionPassword) and
// returns the issued certificate: Base64 DER text for a signing certificate
// (a byte block holding the DER certificate itself is turned into that text;
// other bytes are returned as they came, length kept), nothing on any failure. Writes DownloadSucceeded and LastDownloadError as the reply
// says, prepares ConfirmationApplicationId and ConfirmationCode for
// CallDownloadConfirmation, and for an encryption certificate leaves the
// PKCS#12 text in EncryptionKeyText. Clears CsrText and EncryptionPassword
// except when the service reported success with an empty certificate.
// When DnDetails.ApplicationID is not a number nothing is sent:
// DownloadSucceeded false, LastDownloadError says why, nothing returned.
std::optional<std::string> CallDownloadCertificate();

// Confirms the download prepared by the last CallDownloadCertificate. Returns
// the service's ReturnStatus on success (it contains "Success"), otherwise
// its ErrorMessage (empty text when there is none or the call failed).
std::string CallDownloadConfirmation();

// Sends the rejection of the DN details with the remark typed by the
// subscriber. Returns "Success", the service's ErrorMessage on a refusal, or
// empty text when the call failed or the reply was undecided.
std::string CallSubscriberReject(const std::wstring& remark);
