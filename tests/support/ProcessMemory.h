#pragma once
// Looks for secrets in the memory of the running process, as a core image
// would show it: every readable mapping, read through /proc/self/mem.
//
// A pattern is held masked (its bytes XOR a random mask), so that the search
// itself keeps no copy of what it looks for; only the process under test has
// the secret in the clear. The forms a text takes in memory (UTF-8, UTF-16
// as in a QString, UTF-32 as in a wchar_t string) are separate patterns.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct MaskedBytes {
    std::vector<unsigned char> masked;  // pattern XOR mask
    std::vector<unsigned char> mask;

    std::size_t size() const { return mask.size(); }
    unsigned char at(std::size_t i) const { return masked[i] ^ mask[i]; }

    // Masks plain bytes with a fresh random mask.
    static MaskedBytes Mask(std::string_view plain);
    // Hex text of both halves ("<masked> <mask>"), and back.
    std::string ToText() const;
    static MaskedBytes FromText(const std::string& text);
};

struct NamedPattern {
    std::string name;  // e.g. "token password (UTF-16)"
    MaskedBytes bytes;
};

// The UTF-8, UTF-16LE and UTF-32LE forms of an ASCII secret, named
// "<name> (UTF-8)" and so on.
std::vector<NamedPattern> TextForms(const std::string& name, std::string_view asciiSecret);

struct MemoryHit {
    std::string pattern;
    std::uintptr_t address = 0;
    std::string mapping;  // the mapping's line in /proc/self/maps
    std::string around;   // the bytes around the hit, printable ASCII, the hit itself as '#'
};

// Memory that is meant to hold a secret (a wiping owner's buffer).
struct OwnedBytes {
    const void* address = nullptr;
    std::size_t size = 0;
};

// Every place in the process's readable memory where one of the patterns
// occurs, except inside the owners' bytes.
std::vector<MemoryHit> FindInOwnMemory(const std::vector<NamedPattern>& patterns,
                                       const std::vector<OwnedBytes>& owners = {});
