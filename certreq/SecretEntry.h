#pragma once
// Reading a password edit into a secret. The edit's text is read where it
// lies (a QString shares the edit's buffer) and converted one character at a
// time into the secret, so that no converted copy is left behind in a
// temporary QByteArray or std::string.
#include "session/SecretText.h"

class QLineEdit;

// The edit's text as UTF-8.
SecretText Utf8SecretFromEdit(const QLineEdit& edit);
// The edit's text as wide characters (one per code point).
WideSecretText WideSecretFromEdit(const QLineEdit& edit);
