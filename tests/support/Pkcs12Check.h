#pragma once
// Whether a saved PKCS#12 file opens with a password and holds a key and a
// certificate, read by OpenSSL.
#include <filesystem>

bool OpensWithPassword(const std::filesystem::path& file, const char* password);
