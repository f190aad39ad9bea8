#pragma once
// Security attributes for a file that only the current user may open: the
// user is its owner and the one entry of its DACL, and the DACL is protected,
// so nothing is inherited from the folder it is created in (no group, no
// other account, no administrators' rule).
//
// Given to CreateFileW, the file has this DACL from the moment it exists:
// there is no window in which another account could open it.
#include <windows.h>

#include <memory>

class OwnerOnlySecurity {
public:
    OwnerOnlySecurity();

    // False when the current user could not be found out; GetLastError-style
    // code in error(). A file must then not be created.
    explicit operator bool() const { return descriptor_ != nullptr; }
    DWORD error() const { return error_; }

    // For CreateFileW and CreateDirectoryW; null when not valid.
    SECURITY_ATTRIBUTES* get() { return descriptor_ ? &attributes_ : nullptr; }

private:
    struct LocalFreer {
        void operator()(void* p) const { ::LocalFree(p); }
    };
    std::unique_ptr<void, LocalFreer> descriptor_;
    SECURITY_ATTRIBUTES attributes_ {};
    DWORD error_ = 0;
};
