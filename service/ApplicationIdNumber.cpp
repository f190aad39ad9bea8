/*
 * Reads the leading decimal number of an application ID. Blanks and one sign are taken by hand and
 * the magnitude by std::from_chars, which ignores the locale; for example " -12.5abc" yields -12.5
 * and the trailing text is ignored.
 */
#include "service/LoginCalls.h"

#include <cctype>
#include <charconv>
#include <cmath>

double ParseApplicationIdNumber(const std::string& text)
{
    const char* p = text.data();
    const char* end = p + text.size();
    while (p != end && std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    bool negative = false;
    // The sign is consumed here because std::from_chars does not accept a leading '+'.
    if (p != end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    // Only a digit or a decimal point followed by a digit begins a number here.
    if (p == end || !(std::isdigit(static_cast<unsigned char>(*p)) ||
                      (*p == '.' && p + 1 != end && std::isdigit(static_cast<unsigned char>(p[1])))))
        throw std::invalid_argument("the application ID does not begin with a number");
    double value = 0;
    const auto [next, error] = std::from_chars(p, end, value, std::chars_format::general);
    if (error == std::errc::result_out_of_range)
        throw std::out_of_range("the application ID is too large");
    if (error != std::errc())
        throw std::invalid_argument("the application ID does not begin with a number");
    (void)next;
    return negative ? -value : value;
}
