#pragma once
// One fuzz input as the whole reply of the web server to the version check's
// GET, served over loopback by a thread of the harness (the check itself
// opens the connection). Only a version file that lists this build's version
// after its last '=' may be taken as accepting it, and any reply that begins
// with "HTTP/" is an answer.
#include <cstddef>
#include <cstdint>

void RunVersionReplyInput(const std::uint8_t* data, std::size_t size);
