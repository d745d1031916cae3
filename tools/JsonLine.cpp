/*
 * Builds one JSON object on a single line by appending comma-separated "key": value pairs to
 * body_, which text() wraps in braces. Every add overload first calls key, which writes the
 * separator and the quoted name, then writes its own value: strings through quoted, integers and
 * doubles through std::to_chars, which does not depend on the locale, and booleans as bare words.
 */
#include "tools/JsonLine.h"

#include <charconv>
#include <cmath>


namespace tpctl {

std::string JsonLine::quoted(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                static const char hex[] = "0123456789abcdef";
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xf];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

void JsonLine::key(const std::string& name) {
    // body_ is empty only until the first field is written, so the separator goes before the
    // second and later fields only.
    if (!body_.empty()) {
        body_ += ", ";
    }
    body_ += quoted(name) + ": ";
}

JsonLine& JsonLine::add(const std::string& name, const std::string& value) {
    key(name);
    body_ += quoted(value);
    return *this;
}

// std::to_chars here, not the stack's string helpers: tpctl sees only the
// player client's public headers and the logger.
JsonLine& JsonLine::add(const std::string& name, int64_t value) {
    char buffer[32];
    // Any int64_t needs at most 20 characters in decimal, sign included, so 32 bytes are always
    // enough for to_chars.
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    key(name);
    body_.append(buffer, end);
    return *this;
}

JsonLine& JsonLine::add(const std::string& name, double value) {
    key(name);
    // JSON has no literal for NaN or infinity, so such values are written as null.
    if (!std::isfinite(value)) {
        body_ += "null";
        return *this;
    }
    char buffer[64];
    // Without a precision argument, to_chars writes the shortest text that reads back as the same
    // double, e.g. 0.1 as "0.1".
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    body_.append(buffer, end);
    return *this;
}

JsonLine& JsonLine::add(const std::string& name, bool value) {
    key(name);
    body_ += value ? "true" : "false";
    return *this;
}

} // namespace tpctl
