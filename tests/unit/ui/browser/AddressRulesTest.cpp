#include "ui/browser/base/AddressRules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using orbelle::ui::AddressRules;

namespace {

// A search always goes over https, whatever was typed.
constexpr char kSearch[] = "https://search.test/search?q=";

struct AddressCase {
    const char* typed;
    std::optional<std::string> address;
};

TEST(AddressRules, TypedTextBecomesAnAddressOrASearch) {
    const AddressCase cases[] = {
        {"example.com", "http://example.com"},
        {"https://x.y/p?q=1#top", "https://x.y/p?q=1#top"},
        // A blank searches even after a scheme.
        {"https://a b", std::string(kSearch) + "https://a%20b"},
        {"HTTPS://a b", std::string(kSearch) + "HTTPS://a%20b"},
        // The scheme in any letter case is that scheme.
        {"HTTP://x.y", "http://x.y"},
        {"Https://X.y/Path?Q", "https://X.y/Path?Q"},
        {"hTtP://10.77.0.1:8001/video.html", "http://10.77.0.1:8001/video.html"},
        {"HTTPS://", std::string(kSearch) + "HTTPS://"},
        {"", kSearch},
        {"word", std::string(kSearch) + "word"},
        // Unicode white space and line ends are trimmed first.
        {"\u00a0x.y\u00a0", "http://x.y"},
        {" \r\n\texample.com/path\u2028\n", "http://example.com/path"},
        {"a&b=c d", std::string(kSearch) + "a&b=c%20d"},
        {"\u00e4", std::string(kSearch) + "%C3%A4"},
        {"q \"<>%#", std::string(kSearch) + "q%20%22%3C%3E%25%23"},
        {"who? me:@/+", std::string(kSearch) + "who?%20me:@/+"},
        // Characters an address may not hold, and a port that is no number.
        {"http://a<b.c", std::nullopt},
        {"\u00e4.de", std::nullopt},
        {"x.y:port", std::nullopt},
        {"http://", std::string(kSearch) + "http://"},
    };
    for (const AddressCase& c : cases) {
        EXPECT_EQ(AddressRules::addressFor(c.typed, "search.test"), c.address) << "typed: " << c.typed;
    }
}

TEST(AddressRules, HostExtractKeepsTheLongestLabel) {
    const std::pair<const char*, const char*> cases[] = {
        {"www.youtube.com", "youtube"},
        {"m.youtube.com", "youtube"},
        {"accounts.google.com", "google"},
        {"abc.def.gh", "abc"},
        // "m." goes wherever it occurs, joining a label ending in "m" with the next.
        {"film.example.org", "filexample"},
        {"example.co.uk", "example"},
        {"", ""},
    };
    for (auto [host, label] : cases) {
        EXPECT_EQ(AddressRules::hostExtract(host), label) << host;
    }
}

TEST(AddressRules, HostOfAnAddress) {
    EXPECT_EQ(AddressRules::hostOf("https://User@WWW.Example.com:8080/a?b#c"), "www.example.com");
    EXPECT_EQ(AddressRules::hostOf("http://[::1]:80/"), "[::1]");
    EXPECT_EQ(AddressRules::hostOf("about:blank"), "");
    EXPECT_EQ(AddressRules::hostOf(""), "");
}

} // namespace
