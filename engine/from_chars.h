// std::from_chars, also for floating-point numbers where the C++ library has none (the
// browser build's): the same rules there, read with strtod in the "C" locale's format.
#pragma once
#include <charconv>
#include <type_traits>

#if defined(__EMSCRIPTEN__)  // browser build
#include <cerrno>
#include <cstdlib>
#include <string>
#endif

namespace vx {

template <class T>
std::from_chars_result fromChars(const char* first, const char* last, T& value) {
#if defined(__EMSCRIPTEN__)  // browser build
    if constexpr (std::is_floating_point_v<T>) {
        // No leading space or plus sign and no hexadecimal form, as from_chars' general format.
        std::string text(first, last);
        if (text.empty() || text[0] == ' ' || text[0] == '\t' || text[0] == '\n' || text[0] == '+' ||
            text.find_first_of("xX") != std::string::npos)
            return {first, std::errc::invalid_argument};
        errno = 0;
        char* end = nullptr;
        long double v = std::strtold(text.c_str(), &end);
        if (end == text.c_str()) return {first, std::errc::invalid_argument};
        const char* stop = first + (end - text.c_str());
        if (errno == ERANGE) return {stop, std::errc::result_out_of_range};
        value = static_cast<T>(v);
        return {stop, std::errc()};
    } else
#endif
        return std::from_chars(first, last, value);
}

}  // namespace vx
