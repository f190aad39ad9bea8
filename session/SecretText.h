#pragma once
// A secret text (token password, PKCS#12 password) that leaves no copy of
// itself in memory: its characters live in one heap buffer of its own (never
// in a short-string buffer inside the object), growing copies into a new
// buffer and overwriting the old one, and every byte is overwritten when the
// text is cleared, replaced or destroyed. Move-only, so that a copy is made
// only where a caller asks for one.
#include <cstddef>
#include <string>
#include <string_view>

#include "session/WipeBytes.h"

template <typename Char>
class BasicSecretText {
public:
    using View = std::basic_string_view<Char>;

    BasicSecretText() = default;
    // Implicit, so that a literal or a view can be passed where a secret is taken.
    BasicSecretText(View text) { assign(text); }
    BasicSecretText(const Char* text) { assign(View(text)); }
    BasicSecretText(const std::basic_string<Char>& text) { assign(View(text)); }
    ~BasicSecretText() { Release(); }

    BasicSecretText(BasicSecretText&& other) noexcept;
    BasicSecretText& operator=(BasicSecretText&& other) noexcept;
    BasicSecretText(const BasicSecretText&) = delete;
    BasicSecretText& operator=(const BasicSecretText&) = delete;

    // A second owner of the same text, for a thread or a request that needs one.
    BasicSecretText Copy() const { return BasicSecretText(view()); }

    // Replaces the text; the previous one is overwritten first.
    void assign(View text);
    void append(Char c);
    // Room for `capacity` characters without a reallocation.
    void reserve(std::size_t capacity);
    // Overwrites the text and leaves it empty (the buffer is kept).
    void clear();

    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }
    const Char* c_str() const { return data_ ? data_ : &kEmpty; }
    // For C interfaces that take a non-const pointer; null when never assigned.
    Char* data() { return data_; }
    View view() const { return View(c_str(), size_); }

    friend bool operator==(const BasicSecretText& a, View b) { return a.view() == b; }

private:
    void Release();

    static constexpr Char kEmpty = Char();
    Char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;  // characters, not counting the terminator
};

using SecretText = BasicSecretText<char>;
using WideSecretText = BasicSecretText<wchar_t>;

extern template class BasicSecretText<char>;
extern template class BasicSecretText<wchar_t>;

// A std::string for an interface that can only take one (a field of a SOAP
// request): room is made before the text goes in, so no smaller buffer is
// left behind, and the whole buffer (inline or on the heap) is overwritten
// before it goes. Neither copied nor moved: the interface keeps its address.
class SecretStdString {
public:
    explicit SecretStdString(std::string_view text);
    ~SecretStdString();
    SecretStdString(const SecretStdString&) = delete;
    SecretStdString& operator=(const SecretStdString&) = delete;

    std::string* get() { return &text_; }

private:
    std::string text_;
};

// Tests: every buffer a secret releases passes through `released` (bytes and
// length) just before it is freed; nullptr stops it.
void SetSecretReleaseHookForTesting(void (*released)(const void* bytes, std::size_t length));
