/*
 * Writes a map of stored values as lines of text and reads them back, taking a text whole or not
 * at all. The two directions mirror each other: typeOf and valueText produce what readValue
 * accepts, and unescape undoes escape, so a change to one side needs the same change to the other.
 * The reader works on views into the text it was given, copying out only the keys and values, and
 * reports the first line it cannot accept.
 */
#include "engine/store/unsaved_file.h"

#include <charconv>
#include <cstdio>
#include <vector>

#include "engine/from_chars.h"

namespace vx::store {
namespace {

constexpr std::string_view kFirstLine = "vexmo unsaved values 1";

// Bytes from 0x7f up, and so the bytes of UTF-8 letters beyond ASCII, are escaped as well.
// unescape refuses raw bytes that fail this same test.
bool plain(unsigned char c) { return c > ' ' && c < 0x7f && c != '%'; }

// "a b%" becomes "a%20b%25"; an empty text stays empty.
std::string escape(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (plain(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> unescape(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            if (!plain(static_cast<unsigned char>(text[i]))) return std::nullopt;
            out += text[i];
            continue;
        }
        // Both digits must be there: for "%4", i + 2 is 2 and so is the size, and it is refused.
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hexDigit(text[i + 1]), low = hexDigit(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high << 4 | low);
        i += 2;
    }
    return out;
}

template <class T>
bool number(std::string_view text, T& out) {
    auto [end, ec] = vx::fromChars(text.data(), text.data() + text.size(), out);
    // A number must use up the whole text: "12x" stops at the x and is refused.
    return ec == std::errc() && end == text.data() + text.size();
}

std::string valueText(const StoredValue& v) {
    if (auto* b = std::get_if<bool>(&v)) return *b ? "1" : "0";
    if (auto* i = std::get_if<int>(&v)) return std::to_string(*i);
    if (auto* x = std::get_if<double>(&v)) {
        char buf[40];
        // Seventeen significant digits bring the same double back: 0.1 is written
        // 0.10000000000000001.
        std::snprintf(buf, sizeof buf, "%.17g", *x);
        return buf;
    }
    return escape(std::get<std::string>(v));
}

std::optional<StoredValue> readValue(std::string_view type, std::string_view text) {
    if (type == "bool" && (text == "0" || text == "1")) return StoredValue(text == "1");
    if (type == "int") {
        int i = 0;
        if (number(text, i)) return StoredValue(i);
    } else if (type == "double") {
        double x = 0;
        if (number(text, x)) return StoredValue(x);
    } else if (type == "text") {
        if (auto s = unescape(text)) return StoredValue(std::move(*s));
    }
    return std::nullopt;
}

const char* typeOf(const StoredValue& v) {
    // Looked up by the variant's index, so the order must be that of StoredValue's alternatives.
    static constexpr const char* names[] = {"bool", "int", "double", "text"};
    return names[v.index()];
}

std::vector<std::string_view> linesOf(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t nl = text.find('\n');
        if (nl == std::string_view::npos) {
            lines.push_back(text);  // no line break at the end: cut short
            break;
        }
        lines.push_back(text.substr(0, nl));
        text.remove_prefix(nl + 1);
    }
    return lines;
}

}  // namespace

std::string encodeUnsaved(const Values& values) {
    std::string out = std::string(kFirstLine) + "\n";
    for (const auto& [key, value] : values)
        out += std::string(typeOf(value)) + " " + escape(key) + " " + valueText(value) + "\n";
    out += "end " + std::to_string(values.size()) + "\n";
    return out;
}

std::optional<Values> decodeUnsaved(std::string_view text, std::string* why) {
    auto bad = [&](std::string what) {
        if (why) *why = std::move(what);
        return std::nullopt;
    };
    // linesOf gives the same lines with or without the last line break, so the difference is kept
    // here: "end 1" may be "end 12" cut short.
    const bool whole = !text.empty() && text.back() == '\n';
    const std::vector<std::string_view> lines = linesOf(text);
    if (lines.empty() || lines[0] != kFirstLine) return bad("not a file of unsaved values");
    Values values;
    for (size_t n = 1; n < lines.size(); ++n) {
        const std::string_view line = lines[n];
        if (line.substr(0, 4) == "end ") {
            size_t count = 0;
            // A repeated key is refused here too: two lines for one key leave one entry in values,
            // which does not match "end 2".
            if (!whole || n + 1 != lines.size() || !number(line.substr(4), count) || count != values.size())
                return bad("line " + std::to_string(n + 1) + ": a bad end");
            return values;
        }
        const size_t a = line.find(' ');
        const size_t b = a == std::string_view::npos ? a : line.find(' ', a + 1);
        // Exactly two spaces: an empty text leaves its line ending in the second one, and reads
        // back as empty.
        if (b == std::string_view::npos || line.find(' ', b + 1) != std::string_view::npos)
            return bad("line " + std::to_string(n + 1) + ": not TYPE KEY VALUE");
        auto key = unescape(line.substr(a + 1, b - a - 1));
        auto value = readValue(line.substr(0, a), line.substr(b + 1));
        if (!key || !value) return bad("line " + std::to_string(n + 1) + ": a bad value");
        values[std::move(*key)] = std::move(*value);
    }
    return bad("cut short");
}

}  // namespace vx::store
