#pragma once
// Shared bits of the token tests: the log file of the test's working
// directory, fault settings for the fault-injecting module, and a slot list
// made through the manager for a module path.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "base/WideText.h"
#include "token/Pkcs11Manager.h"

namespace tokentest {

inline std::string LogText()
{
    std::ifstream in("Log/Quillet.txt");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Starts the log file afresh: the working directory outlives one run.
inline void ClearLog()
{
    std::remove("Log/Quillet.txt");
}

inline int Occurrences(const std::string& text, const std::string& what)
{
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Makes the fault module fail `function` (see tests/support/faultp11) for the
// life of the object.
class Fault {
public:
    Fault(const std::string& function, unsigned long rv, unsigned long skip = 0, long times = -1)
    {
        ::setenv("FAULTP11_FAIL", function.c_str(), 1);
        ::setenv("FAULTP11_RV", std::to_string(rv).c_str(), 1);
        ::setenv("FAULTP11_SKIP", std::to_string(skip).c_str(), 1);
        if (times >= 0)
            ::setenv("FAULTP11_TIMES", std::to_string(times).c_str(), 1);
        else
            ::unsetenv("FAULTP11_TIMES");
    }
    ~Fault()
    {
        for (const char* name : {"FAULTP11_FAIL", "FAULTP11_RV", "FAULTP11_SKIP", "FAULTP11_TIMES"})
            ::unsetenv(name);
    }
    Fault(const Fault&) = delete;
    Fault& operator=(const Fault&) = delete;
};

inline std::wstring Wide(const std::string& path)
{
    return Utf8ToWide(path);
}

}  // namespace tokentest
