#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

namespace tidelink::base {

// A flat, one-level JSON-like object: quoted keys, text values in double
// quotes, numbers bare, no escapes. Peers read it with the same rules, so the
// writer drops the characters a value could not carry.
class JsonSimplex {
public:
    // Flags of write(): a first token is written with BeginObject | PairFollows,
    // middle tokens with PairFollows, the last with EndObject.
    enum Flags : int32_t { PairFollows = 1, BeginObject = 2, EndObject = 4 };

    struct Field {
        Field() = default;
        Field(std::string key, std::string value);
        Field(std::string key, int32_t value);

        std::string key;
        std::string value;
        bool isText = true;
    };

    JsonSimplex(char keyValueSeparator, char pairSeparator);

    std::ostream& write(std::ostream& output, const Field& field, int32_t flags) const;

    // Adds a double quote at each end that lacks one.
    static std::string quote(const std::string& text);

    // Reads the next token; callers loop until the stream reaches its end.
    Field parse(std::istream& input) const;
    void parseToken(std::istream& input, Field& field) const;

private:
    std::string writableValue(const std::string& value) const;

    char keyValueSeparator_;
    char pairSeparator_;
};

} // namespace tidelink::base
