#pragma once
// Every fuzz target by name. The name is also the folder of its corpus
// (fuzz/corpus/<name>) and, with "_fuzz" added, its libFuzzer program.
#include <cstddef>
#include <cstdint>
#include <string_view>

struct FuzzTarget {
    const char* Name;
    void (*Run)(const std::uint8_t* data, std::size_t size);
};

extern const FuzzTarget FuzzTargetList[7];

// Nothing when no target has this name.
const FuzzTarget* FindFuzzTarget(std::string_view name);
