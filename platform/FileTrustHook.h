#pragma once
// Between the halves of platform/FileTrust: runs the test hook set by
// SetAfterTrustCheckHook, if any.
#include <filesystem>

void RunAfterTrustCheckHook(const std::filesystem::path& file);
