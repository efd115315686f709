// std::from_chars, also for floating-point numbers where the C++ library has none (the
// browser build's): there the same rules are applied over strtod in the "C" locale.
#pragma once
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string>
#include <type_traits>

namespace vx {

// Reads a floating-point number as std::from_chars does in its general format (no leading
// space or plus sign, no hexadecimal form: "0x1" reads as 0; out of range leaves the value as
// it was).
template <class T>
std::from_chars_result fromCharsByStrtod(const char* first, const char* last, T& value) {
    static_assert(std::is_floating_point_v<T>);
    std::string text(first, last);
    if (text.empty() || text[0] == ' ' || text[0] == '\t' || text[0] == '\n' || text[0] == '\r' ||
        text[0] == '\f' || text[0] == '\v' || text[0] == '+')
        return {first, std::errc::invalid_argument};
    text = text.substr(0, text.find_first_of("xX"));
    errno = 0;
    char* end = nullptr;
    T v;
    if constexpr (std::is_same_v<T, float>) v = std::strtof(text.c_str(), &end);
    else if constexpr (std::is_same_v<T, double>) v = std::strtod(text.c_str(), &end);
    else v = std::strtold(text.c_str(), &end);
    if (end == text.c_str()) return {first, std::errc::invalid_argument};
    const char* stop = first + (end - text.c_str());
    if (errno == ERANGE) return {stop, std::errc::result_out_of_range};
    value = v;
    return {stop, std::errc()};
}

template <class T>
std::from_chars_result fromChars(const char* first, const char* last, T& value) {
#if defined(__EMSCRIPTEN__)  // browser build: its C++ library reads only integers
    if constexpr (std::is_floating_point_v<T>) return fromCharsByStrtod(first, last, value);
    else
#endif
        return std::from_chars(first, last, value);
}

}  // namespace vx
