/*
 * Buffer management of the secret texts: every buffer is freed through FreeWiped, which overwrites
 * all of it, terminator slot included, and passes it to the optional test hook before delete[].
 */
#include "session/SecretText.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <utility>

namespace {

// Atomic so that a test may set the hook while another thread releases a secret.
std::atomic<void (*)(const void*, std::size_t)> g_releaseHook{nullptr};

template <typename Char>
void FreeWiped(Char* data, std::size_t capacity)
{
    if (!data)
        return;
    // capacity excludes the terminator: a wchar_t capacity of 32 wipes 33 characters.
    const std::size_t bytes = (capacity + 1) * sizeof(Char);
    WipeBytes(data, bytes);
    if (auto hook = g_releaseHook.load())
        hook(data, bytes);
    delete[] data;
}

}  // namespace

SecretStdString::SecretStdString(std::string_view text)
{
    // Reserving first makes the one allocation big enough, so assign leaves no shorter buffer
    // holding part of the text.
    text_.reserve(text.size());
    text_.assign(text);
}

SecretStdString::~SecretStdString()
{
    // The +1 covers the terminator; for a short text this is the inline buffer.
    WipeBytes(text_.data(), text_.capacity() + 1);
}

void SetSecretReleaseHookForTesting(void (*released)(const void*, std::size_t))
{
    g_releaseHook.store(released);
}

template <typename Char>
BasicSecretText<Char>::BasicSecretText(BasicSecretText&& other) noexcept
    : data_(other.data_), size_(other.size_), capacity_(other.capacity_)
{
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
}

template <typename Char>
BasicSecretText<Char>& BasicSecretText<Char>::operator=(BasicSecretText&& other) noexcept
{
    // Without this check a self-move would free the buffer it then takes back.
    if (this != &other) {
        Release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

template <typename Char>
void BasicSecretText<Char>::reserve(std::size_t capacity)
{
    // Only grows; a null buffer is always allocated, even for capacity 0, so data_ is non-null
    // after reserve.
    if (data_ && capacity <= capacity_)
        return;
    auto* grown = new Char[capacity + 1];
    // c_str() gives kEmpty when data_ is null, where size_ is 0 and nothing is copied.
    std::copy_n(c_str(), size_, grown);
    grown[size_] = Char();
    FreeWiped(data_, capacity_);
    data_ = grown;
    capacity_ = capacity;
}

template <typename Char>
void BasicSecretText<Char>::assign(View text)
{
    // Wipes the previous text before the buffer is reused or replaced.
    clear();
    // Room for a little more, so that typing on does not reallocate at once.
    reserve(std::max<std::size_t>(text.size(), 32));
    std::copy(text.begin(), text.end(), data_);
    size_ = text.size();
    data_[size_] = Char();
}

template <typename Char>
void BasicSecretText<Char>::append(Char c)
{
    if (!data_ || size_ == capacity_)
        reserve(std::max<std::size_t>(capacity_ * 2, 32));
    data_[size_++] = c;
    data_[size_] = Char();
}

template <typename Char>
void BasicSecretText<Char>::clear()
{
    if (data_)
        WipeBytes(data_, (capacity_ + 1) * sizeof(Char));
    size_ = 0;
}

template <typename Char>
void BasicSecretText<Char>::Release()
{
    FreeWiped(data_, capacity_);
    data_ = nullptr;
    size_ = capacity_ = 0;
}

// Explicit instantiations backing the extern templates of the header.
template class BasicSecretText<char>;
template class BasicSecretText<wchar_t>;
