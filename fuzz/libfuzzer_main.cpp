// libFuzzer entry point (fuzz/CMakeLists.txt, clang only).
#include "fuzz/ReplyTextTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    RunReplyTextInput(data, size);
    return 0;
}
