#pragma once
#include <string>

// The PEM form of a certificate given as Base64 without lines: the begin
// line, the text in pieces of 64 characters each followed by " \n", the end
// line. Empty text gives empty text.
std::string ToPem(const std::string& base64);
