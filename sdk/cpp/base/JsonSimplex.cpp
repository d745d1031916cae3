/*
 * Writes and reads one pair of the flat object format at a time. write quotes the key, drops every
 * value character the format cannot carry, and quotes the value only when it is text. parseToken
 * skips leading white space and one opening brace, then splits on the two separators. It then
 * strips white space and one quote from each end of the key and of the value.
 */
#include "sdk/cpp/base/JsonSimplex.h"

#include "sdk/cpp/base/stringex.h"

#include <stdexcept>
#include <utility>

namespace tidelink::base {

namespace {

bool isWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Trims, removes one quote from each end, then trims again, so ` "a b" ` becomes `a b`. Quotes
// further inside are kept.
std::string& clean(std::string& text) {
    trim(text);
    if (!text.empty() && text.back() == '"') {
        text.pop_back();
    }
    if (!text.empty() && text.front() == '"') {
        text.erase(0, 1);
    }
    return trim(text);
}

} // namespace

JsonSimplex::Field::Field(std::string key, std::string value)
    : key(std::move(key)), value(std::move(value)), isText(true) {}


JsonSimplex::Field::Field(std::string key, int32_t value)
    : key(std::move(key)), value(toString(value)), isText(false) {}

JsonSimplex::JsonSimplex(char keyValueSeparator, char pairSeparator)
    : keyValueSeparator_(keyValueSeparator), pairSeparator_(pairSeparator) {}

std::string JsonSimplex::quote(const std::string& text) {
    // Empty text has no front or back to inspect, so it maps directly to two quotes.
    if (text.empty()) {
        return "\"\"";
    }
    std::string quoted;
    quoted.reserve(text.size() + 2);
    // A quote already present at an end is not doubled. A text made of one quote character counts
    // as quoted at both ends and stays a single quote.
    if (text.front() != '"') {
        quoted.push_back('"');
    }
    quoted += text;
    if (text.back() != '"') {
        quoted.push_back('"');
    }
    return quoted;
}

// The format has no escapes: a quote, backslash, pair separator, closing
// brace or control character inside a value (a peer-chosen device name, say)
// would end the value or the object early for whoever reads it.
std::string JsonSimplex::writableValue(const std::string& value) const {
    std::string kept;
    kept.reserve(value.size());
    for (char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        // Comma and closing brace are dropped even when pairSeparator_ is some other character.
        if (c == '"' || c == '\\' || c == ',' || c == '}' || c == pairSeparator_ || byte < 0x20 || byte == 0x7f) {
            continue;
        }
        kept.push_back(c);
    }
    return kept;
}

std::ostream& JsonSimplex::write(std::ostream& output, const Field& field, int32_t flags) const {
    if (flags & BeginObject) {
        output << "{ ";
    }
    output << quote(field.key) << keyValueSeparator_ << ' ';
    const std::string value = writableValue(field.value);
    output << (field.isText ? quote(value) : value);
    if (flags & PairFollows) {
        output << pairSeparator_ << ' ';
    }
    if (flags & EndObject) {
        output << " }";
    }
    return output;
}

JsonSimplex::Field JsonSimplex::parse(std::istream& input) const {
    Field field;
    parseToken(input, field);
    return field;
}

void JsonSimplex::parseToken(std::istream& input, Field& field) const {
    char c = 0;
    while (input.get(c)) {
        if (!isWhiteSpace(c)) {
            if (c != '{') {
                input.unget();
            }
            break;
        }
    }
    // Reaching the end while skipping sets failbit along with eofbit. Clearing only failbit lets
    // the getline below report that end through eof().
    input.clear(input.rdstate() & ~std::ios::failbit);

    std::string key;
    std::getline(input, key, keyValueSeparator_);
    // eof here means no key-value separator came before the end, so the pair has no value.
    if (input.eof()) {
        throw std::runtime_error("parse failed: no value in key:value");
    }
    std::string value;
    std::getline(input, value, pairSeparator_);
    if (input.eof()) {
        // The last pair of the object ends with the closing brace.
        if (value.empty() || value.back() != '}') {
            throw std::runtime_error("parse failed: invalid key-value terminator");
        }
        value.pop_back();
    }
    field.key = std::move(clean(key));
    field.value = std::move(clean(value));
    // Every parsed value is marked as text, numbers included, because the quotes that told them
    // apart are already gone.
    field.isText = true;
}

} // namespace tidelink::base
