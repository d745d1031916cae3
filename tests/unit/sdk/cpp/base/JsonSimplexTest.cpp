/*
 * Round-trips single-level objects through JsonSimplex, with ':' between key and value and ','
 * between pairs. writeObject picks the flags for each field, and readObject calls parse until the
 * stream ends. parseError turns a thrown runtime_error into its message, so malformed input can be
 * compared as text.
 */
#include "sdk/cpp/base/JsonSimplex.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <vector>

using tidelink::base::JsonSimplex;

namespace {

const JsonSimplex kJson(':', ',');

std::string writeObject(const std::vector<JsonSimplex::Field>& fields) {
    std::ostringstream out;
    for (size_t i = 0; i < fields.size(); ++i) {
        // Every field but the last says that a pair follows, and the first also opens the object.
        // The last field swaps PairFollows for EndObject. Three fields get Begin|Pair, Pair and
        // End; a single field gets Begin|End.
        int32_t flags = JsonSimplex::PairFollows;
        if (i == 0) {
            flags |= JsonSimplex::BeginObject;
        }
        if (i + 1 == fields.size()) {
            flags = (flags & ~JsonSimplex::PairFollows) | JsonSimplex::EndObject;
        }
        kJson.write(out, fields[i], flags);
    }
    return out.str();
}

std::vector<std::pair<std::string, std::string>> readObject(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::pair<std::string, std::string>> tokens;
    // Stops only at end of stream, so anything after the closing brace, even a newline, makes
    // parse fail.
    while (!in.eof()) {
        JsonSimplex::Field field = kJson.parse(in);
        // Numbers come back as text, so 7 is read as "7".
        EXPECT_TRUE(field.isText);
        tokens.emplace_back(field.key, field.value);
    }
    return tokens;
}

std::string parseError(const std::string& text) {
    try {
        readObject(text);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "<no error>";
}

using Tokens = std::vector<std::pair<std::string, std::string>>;

} // namespace

TEST(JsonSimplexTest, QuoteAddsOnlyMissingQuotes) {
    struct Case { std::string text; std::string quoted; };
    // A quote is added only at an end that lacks one, and a lone quote counts as already quoted.
    const Case cases[] = {
        {"", "\"\""}, {"\"", "\""}, {"\"a\"", "\"a\""}, {"a", "\"a\""}, {"\"a", "\"a\""}, {"a\"", "\"a\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JsonSimplex::quote(c.text), c.quoted) << c.text;
    }
}

TEST(JsonSimplexTest, WritesTextQuotedAndNumbersBare) {
    EXPECT_EQ(writeObject({{"a", "b"}, {"port", int32_t{16000}}, {"c", "d"}}), "{ \"a\": \"b\", \"port\": 16000, \"c\": \"d\" }");
    EXPECT_EQ(writeObject({{"only", int32_t{-1}}}), "{ \"only\": -1 }");
}

TEST(JsonSimplexTest, ReadsBackWhatItWrites) {
    struct Case { std::vector<JsonSimplex::Field> fields; Tokens tokens; };
    const Case cases[] = {
        {{{"a", "b"}, {"c", "d"}}, {{"a", "b"}, {"c", "d"}}},
        {{{"a", "b"}}, {{"a", "b"}}},
        {{{"url", "http://10.0.0.2:8080/x"}, {"n", int32_t{7}}}, {{"url", "http://10.0.0.2:8080/x"}, {"n", "7"}}},
        {{{"empty", ""}, {"c", "d"}}, {{"empty", ""}, {"c", "d"}}},
    };
    for (const Case& c : cases) {
        const std::string text = writeObject(c.fields);
        EXPECT_EQ(readObject(text), c.tokens) << text;
    }
}

// A value must not be able to end itself or the object early for the reader.
TEST(JsonSimplexTest, WriterDropsCharactersTheFormatCannotCarry) {
    struct Case { std::string value; std::string written; };
    // Quotes, commas, braces, backslashes and control characters, DEL included, are removed; UTF-8
    // bytes and a colon pass through.
    const Case cases[] = {
        {"Living \"Room\" TV", "Living Room TV"},
        {"a,b}c\\d", "abcd"},
        {"tab\there\nnew\x01\x7f", "tabherenew"},
        {"\"", ""},
        {"caf\xc3\xa9: ok", "caf\xc3\xa9: ok"},
    };
    for (const Case& c : cases) {
        const std::string text = writeObject({{"name", c.value}, {"next", "v"}});
        EXPECT_EQ(readObject(text), (Tokens{{"name", c.written}, {"next", "v"}})) << text;
    }
}

TEST(JsonSimplexTest, ParseErrors) {
    struct Case { std::string text; std::string error; };
    const Case cases[] = {
        {"{}", "parse failed: no value in key:value"},
        {"{ \"a\": \"b\" }\n", "parse failed: invalid key-value terminator"},
        {"{ \"a\": \"b\" ", "parse failed: invalid key-value terminator"},
        {"{ \"a\": \"b\",  \t\n", "parse failed: no value in key:value"},
        {"{ \"a\": \"b,c\" }", "parse failed: no value in key:value"},
        {"{ \"a\":", "parse failed: invalid key-value terminator"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseError(c.text), c.error) << c.text;
    }
}

// A comma ends the value even inside quotes, so "b,c" reads as "b". The text left over after that
// cut is what makes the matching whole-object case in ParseErrors fail.
TEST(JsonSimplexTest, PairSeparatorInsideQuotesCutsTheValue) {
    std::istringstream in("{ \"a\": \"b,c\", \"d\": \"e\" }");
    JsonSimplex::Field first = kJson.parse(in);
    EXPECT_EQ(first.key, "a");
    EXPECT_EQ(first.value, "b");
}
