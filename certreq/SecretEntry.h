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

// Empties an edit that held a secret, leaving as little of it behind as Qt
// allows: the text is overwritten where it lies (so every shallow copy of it,
// the edit's own included, reads zeros) before the edit lets go of it, and
// the undo history, which keeps one record per typed character, is dropped
// and its storage written over. What Qt still keeps is listed in the .cpp.
void ClearSecretEdit(QLineEdit& edit);
