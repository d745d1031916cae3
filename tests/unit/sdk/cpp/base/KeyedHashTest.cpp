// computeHmac and hashForLog checked against Python's hmac module, run as an
// independent implementation (/usr/bin/python3 sees Debian's modules).

#include "support/RawMessages.h"
#include "support/ChildProcess.h"

#include "sdk/cpp/base/sslUtil.h"

#include <gtest/gtest.h>

#include <climits>

using orbelletest::hex;
using tidelink::base::computeHmac;
using tidelink::base::hashForLog;

namespace {

// Each argument has the form "keyhex:value:texthex,...". The message is the value as 8 big-endian
// signed bytes, or nothing when the value is 0, followed by the bytes of the texts. The script
// prints the base64 HMAC-SHA256 for each argument, one line each, in order.
constexpr char kPythonHmac[] = R"(
import base64, hashlib, hmac, struct, sys
for case in sys.argv[1:]:
    key, value, texts = case.split(':')
    message = struct.pack('>q', int(value)) if int(value) else b''
    for text in texts.split(',') if texts else []:
        message += bytes.fromhex(text)
    print(base64.b64encode(hmac.new(bytes.fromhex(key), message, hashlib.sha256).digest()).decode())
)";

struct HmacCase {
    std::string key;
    int64_t value;
    std::vector<std::string> texts;
};

// The key and the texts go in as hex so that binary bytes, ':' or ',' cannot break the script's
// split. An empty text becomes an empty piece between commas.
std::string pythonArgument(const HmacCase& c) {
    std::string arg = hex(c.key) + ":" + std::to_string(c.value) + ":";
    for (size_t i = 0; i < c.texts.size(); ++i) {
        if (i > 0) {
            arg += ',';
        }
        arg += hex(c.texts[i]);
    }
    return arg;
}

std::string cppHmac(const HmacCase& c) {
    // The pointers refer into c.texts and stay valid only while c does.
    std::vector<const std::string*> texts;
    for (const std::string& text : c.texts) {
        texts.push_back(&text);
    }
    std::string out;
    computeHmac(texts.data(), static_cast<uint32_t>(texts.size()), c.value, c.key, out);
    return out;
}

TEST(KeyedHash, MatchesPythonHmac) {
    const std::vector<HmacCase> cases = {
        {"", 0, {}},                                    // empty message under an empty key
        {"", 0, {"hello"}},
        {"k", 1, {"a", "b"}},                           // value bytes come first
        {"secret", -2, {std::string("\x00\xff\x00", 3), ""}},  // binary texts, negative value
        {std::string(100, 'K'), INT64_MIN, {"x"}},      // key longer than a block
        {std::string("\x00k", 2), 0x0102030405060708, {}},
    };
    std::vector<std::string> args;
    for (const HmacCase& c : cases) {
        args.push_back(pythonArgument(c));
    }
    // All cases run in one child, and results are matched to cases by output order.
    const std::vector<std::string> expected = orbelletest::runPython(kPythonHmac, args);
    ASSERT_EQ(expected.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string actual = cppHmac(cases[i]);
        EXPECT_EQ(actual, expected[i]) << args[i];
        // A 32-byte SHA-256 digest in base64 is always 44 characters.
        EXPECT_EQ(actual.size(), 44u);
    }

    // The value 1 is exactly the eight bytes 00..01 in front of the texts.
    EXPECT_EQ(cppHmac({"k", 1, {"a"}}), cppHmac({"k", 0, {std::string("\0\0\0\0\0\0\0\1", 8) + "a"}}));
}

TEST(KeyedHash, LogHashIsTwelveCharactersOfTheUnkeyedHmac) {
    const std::vector<std::string> texts = {"192.168.1.20", "fe80::1%eth0", std::string("\x00\xff", 2), "a"};
    std::vector<std::string> args;
    for (const std::string& text : texts) {
        // An empty key and a value of 0 make the message the text alone, which is what hashForLog
        // is expected to digest.
        args.push_back(":0:" + hex(text));
    }
    const std::vector<std::string> expected = orbelletest::runPython(kPythonHmac, args);
    ASSERT_EQ(expected.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(hashForLog(texts[i]), expected[i].substr(0, 12)) << texts[i];
    }
    // Empty input gives empty output rather than a prefix of a digest.
    EXPECT_EQ(hashForLog(""), "");
}

} // namespace
