#pragma once
// The advice shown on the final screen; the storage location (provider name
// or saved file path) is appended to it after a download.
#include <string>

std::wstring BuildAdviceText();
