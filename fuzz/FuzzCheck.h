#pragma once
// What a fuzz target does when a rule that must hold for every input does
// not: say which rule, then abort, so that libFuzzer keeps the input and the
// replay test fails.
#include <cstdio>
#include <cstdlib>
#include <string_view>

[[noreturn]] inline void FuzzBroken(const char* target, const char* rule)
{
    std::fprintf(stderr, "%s fuzz: %s\n", target, rule);
    std::abort();
}

// Whether part lies inside whole (an empty part always does).
inline bool FuzzInside(std::string_view part, std::string_view whole)
{
    return part.empty() ||
           (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}
