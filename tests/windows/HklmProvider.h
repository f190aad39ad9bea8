#pragma once
// A token provider registered under HKEY_LOCAL_MACHINE the way a vendor's
// installer does it (in the wine prefix the tests run in): the key
// SOFTWARE\Microsoft\Cryptography\Defaults\Provider\<name> with its
// "Image Path". Removed again when the fixture goes; a provider of that name
// that is there already is not the test's to change, and fails it.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

class HklmProvider {
public:
    HklmProvider(std::wstring name, const std::wstring& imagePath) : name_(std::move(name))
    {
        HKEY key = nullptr;
        DWORD disposition = 0;
        if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, KeyName().c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                              &disposition) != ERROR_SUCCESS) {
            ADD_FAILURE() << "cannot create the provider's key";
            return;
        }
        if (disposition != REG_CREATED_NEW_KEY) {
            ::RegCloseKey(key);
            ADD_FAILURE() << "the provider is installed here already: run this test in a prefix of its own";
            return;
        }
        written_ = true;
        const LSTATUS set =
            ::RegSetValueExW(key, L"Image Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(imagePath.c_str()),
                             static_cast<DWORD>((imagePath.size() + 1) * sizeof(wchar_t)));
        ::RegCloseKey(key);
        EXPECT_EQ(set, ERROR_SUCCESS) << "cannot write the provider's image path";
    }
    ~HklmProvider()
    {
        if (written_)
            ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, KeyName().c_str());
    }
    HklmProvider(const HklmProvider&) = delete;
    HklmProvider& operator=(const HklmProvider&) = delete;

    // Whether the key is the fixture's own (false: the test has failed).
    bool written() const { return written_; }

private:
    std::wstring KeyName() const { return L"SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider\\" + name_; }

    std::wstring name_;
    bool written_ = false;
};
