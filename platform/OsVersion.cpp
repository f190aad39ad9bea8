#include "platform/OsVersion.h"

std::string WindowsSystemName(int major, int minor)
{
    // 10 covers 11 as well (both report 10.0); anything the table does not
    // know, older or newer, is "Vista".
    const char* name = "Vista";
    if (major == 5)
        name = minor == 1 ? "XP" : minor == 2 ? "XP SP2" : "";
    else if (major == 6)
        name = minor == 1 ? "7" : minor == 2 ? "8" : minor == 3 ? "8.1" : "";
    else if (major == 10)
        name = "10";
    return std::string("Windows ") + name;
}
