/*
 * Scans the process's readable mappings for masked patterns through /proc/self/mem, in chunks of
 * up to 4 MiB. ReadableMappings parses /proc/self/maps. FindInOwnMemory copies each mapping into a
 * ScratchBuffer that lives outside the heap, finds candidates with memchr on a pattern's first
 * byte and confirms them with MatchesAt. Hits that lie inside an owner's bytes, or that were
 * already reported, are dropped. Around gives the context for a report, and Hex and FromHex carry
 * MaskedBytes to and from text.
 */
#include "tests/support/ProcessMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <openssl/rand.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace {

// Far above any mapping of the program's own data in these tests.
constexpr std::uintptr_t MostBytesOfOneMapping = std::uintptr_t(64) << 30;

struct Mapping {
    std::uintptr_t start = 0, end = 0;
    std::string line;
};

// Reads the hex range of each line, e.g. "7f00-7f80" gives start 0x7f00 and an exclusive end of
// 0x7f80. The whole line is kept so a hit can name its mapping.
std::vector<Mapping> ReadableMappings()
{
    std::vector<Mapping> out;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, perms;
        fields >> range >> perms;
        // The kernel's own pages cannot be read through /proc/self/mem.
        if (perms.empty() || perms[0] != 'r' || line.find("[vvar") != std::string::npos ||
            line.find("[vsyscall]") != std::string::npos)
            continue;
        Mapping m;
        m.start = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
        m.end = std::stoull(range.substr(range.find('-') + 1), nullptr, 16);
        m.line = line;
        // AddressSanitizer's shadow: terabytes reserved, holding only its
        // own marks of which bytes may be used, never the program's data.
        // Read whole, it would take hours.
        if (m.end - m.start > MostBytesOfOneMapping)
            continue;
        out.push_back(std::move(m));
    }
    return out;
}

// The chunk the mappings are read into lives outside the heap, and is itself
// passed over.
class ScratchBuffer {
public:
    // Anonymous mmap makes the buffer a mapping of its own, which Overlaps can recognise so the
    // scan does not search its own copies of what it found.
    explicit ScratchBuffer(std::size_t size) : size_(size)
    {
        data_ = static_cast<unsigned char*>(
            ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (data_ == MAP_FAILED)
            throw std::runtime_error("no memory for the scan");
    }
    ~ScratchBuffer()
    {
        // The buffer held copies of the memory that was read, secrets included, so it is zeroed
        // before its pages are released.
        std::memset(data_, 0, size_);
        ::munmap(data_, size_);
    }
    unsigned char* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool Overlaps(const Mapping& m) const
    {
        const auto start = reinterpret_cast<std::uintptr_t>(data_);
        // This is a half-open interval test: the ranges overlap only if each one starts before the
        // other ends.
        return m.start < start + size_ && start < m.end;
    }

private:
    unsigned char* data_;
    std::size_t size_;
};

// Compares p[j] XOR mask with the masked byte, so no plain copy of the pattern is ever built. The
// caller guarantees that pattern.size() bytes are readable at p.
bool MatchesAt(const unsigned char* p, const MaskedBytes& pattern)
{
    for (std::size_t j = 0; j < pattern.size(); ++j) {
        if (static_cast<unsigned char>(p[j] ^ pattern.mask[j]) != pattern.masked[j])
            return false;
    }
    return true;
}

// Shows up to 32 bytes on each side, clipped to the chunk. For example, with at 10, patternSize 4
// and length 100 it covers bytes 0 to 45, with bytes 10 to 13 shown as '#' and non-printable bytes
// as '.'.
std::string Around(const unsigned char* chunk, std::size_t length, std::size_t at, std::size_t patternSize)
{
    const std::size_t from = at >= 32 ? at - 32 : 0;
    const std::size_t to = std::min(length, at + patternSize + 32);
    std::string out;
    for (std::size_t i = from; i < to; ++i) {
        const unsigned char c = chunk[i];
        if (i >= at && i < at + patternSize)
            out += '#';
        else
            out += c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '.';
    }
    return out;
}

std::string Hex(const std::vector<unsigned char>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Reads two digits at a time, so a trailing odd digit is dropped.
std::vector<unsigned char> FromHex(const std::string& hex)
{
    std::vector<unsigned char> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

}  // namespace

MaskedBytes MaskedBytes::Mask(std::string_view plain)
{
    MaskedBytes out;
    out.mask.resize(plain.size());
    // Empty text gives an empty pattern without asking OpenSSL for random bytes.
    if (!plain.empty() && RAND_bytes(out.mask.data(), static_cast<int>(plain.size())) != 1)
        throw std::runtime_error("no random mask");
    out.masked.resize(plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i)
        out.masked[i] = static_cast<unsigned char>(plain[i]) ^ out.mask[i];
    return out;
}

std::string MaskedBytes::ToText() const
{
    return Hex(masked) + " " + Hex(mask);
}

MaskedBytes MaskedBytes::FromText(const std::string& text)
{
    // Text without a blank gets an empty mask, which fails the size check unless the masked half
    // is empty too.
    const auto blank = text.find(' ');
    MaskedBytes out;
    out.masked = FromHex(text.substr(0, blank));
    out.mask = FromHex(blank == std::string::npos ? std::string() : text.substr(blank + 1));
    if (out.masked.size() != out.mask.size())
        throw std::runtime_error("malformed masked pattern");
    return out;
}

std::vector<NamedPattern> TextForms(const std::string& name, std::string_view asciiSecret)
{
    std::vector<NamedPattern> out;
    // Width 2 puts one zero byte after each character, e.g. "ab" becomes 'a',0,'b',0. This matches
    // the little-endian wide form only for ASCII input.
    for (std::size_t width : {1u, 2u, 4u}) {
        std::string wide;
        for (char c : asciiSecret) {
            wide += c;
            wide.append(width - 1, '\0');
        }
        out.push_back({name + " (" + (width == 1 ? "UTF-8" : width == 2 ? "UTF-16" : "UTF-32") + ")",
                       MaskedBytes::Mask(wide)});
    }
    return out;
}

std::vector<MemoryHit> FindInOwnMemory(const std::vector<NamedPattern>& patterns,
                                       const std::vector<OwnedBytes>& owners)
{
    // A hit is owned only when all of its bytes lie inside a single owner's range; owners with a
    // null address are skipped.
    const auto owned = [&owners](std::uintptr_t address, std::size_t size) {
        for (const OwnedBytes& o : owners) {
            const auto start = reinterpret_cast<std::uintptr_t>(o.address);
            if (o.address && address >= start && address + size <= start + o.size)
                return true;
        }
        return false;
    };
    // Starting at 1 keeps the chunk overlap, longest - 1, from going below zero when there are no
    // patterns.
    std::size_t longest = 1;
    for (const NamedPattern& p : patterns)
        longest = std::max(longest, p.bytes.size());

    const int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (mem < 0)
        throw std::runtime_error("cannot open /proc/self/mem");
    ScratchBuffer scratch(std::size_t(4) << 20);
    std::vector<MemoryHit> hits;
    // Overlapping chunks can find the same occurrence twice, so hits are kept once per pattern
    // name and address.
    std::set<std::pair<std::string, std::uintptr_t>> seen;
    for (const Mapping& m : ReadableMappings()) {
        if (scratch.Overlaps(m))
            continue;
        // Chunks overlap by one pattern length less one byte, so that a hit
        // across two chunks is seen.
        for (std::uintptr_t at = m.start; at < m.end;) {
            const std::size_t want = std::min<std::uintptr_t>(scratch.size(), m.end - at);
            const ssize_t got = ::pread(mem, scratch.data(), want, static_cast<off_t>(at));
            // A failed or empty read ends only this mapping, and the scan goes on with the next
            // one.
            if (got <= 0)
                break;  // a mapping the kernel does not let us read (device memory)
            const auto length = static_cast<std::size_t>(got);
            for (const NamedPattern& p : patterns) {
                const std::size_t n = p.bytes.size();
                if (n == 0 || length < n)
                    continue;
                const unsigned char first = p.bytes.at(0);
                const unsigned char* from = scratch.data();
                // The last offset at which all n bytes still fit in the chunk; matches that start
                // later are found in the next chunk.
                const unsigned char* last = scratch.data() + (length - n);
                while (from <= last) {
                    const auto* found =
                        static_cast<const unsigned char*>(std::memchr(from, first, std::size_t(last - from) + 1));
                    if (!found)
                        break;
                    if (MatchesAt(found, p.bytes)) {
                        const std::size_t offset = std::size_t(found - scratch.data());
                        const std::uintptr_t address = at + offset;
                        if (!owned(address, n) && seen.insert({p.name, address}).second)
                            hits.push_back({p.name, address, m.line, Around(scratch.data(), length, offset, n)});
                    }
                    // Moving on by a single byte also finds occurrences that overlap each other.
                    from = found + 1;
                }
            }
            if (at + length >= m.end)
                break;
            // For example, with a 4 MiB read and a longest pattern of 10, the next read starts 9
            // bytes before this chunk's end. A chunk no longer than the longest pattern is passed
            // whole so the loop always moves forward.
            at += length > longest ? length - (longest - 1) : length;
        }
    }
    ::close(mem);
    return hits;
}
