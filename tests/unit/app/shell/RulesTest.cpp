// The application core's pure rules, as tables.

#include "app/base/DeviceInfo.h"
#include "app/shell/FirstRunDefaults.h"
#include "app/shell/Homepage.h"
#include "app/base/Localization.h"
#include "app/network/NetInfo.h"
#include "app/base/ProductAddresses.h"
#include "app/shell/UrlOpening.h"
#include "app/shell/UserAgent.h"
#include "app/network/VpnInterfaceRule.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/utsname.h>

#include <map>
#include <net/if.h>
#include <set>
#include <string>
#include <sys/socket.h>

using namespace orbelle::app;

namespace {

using Store = std::map<std::string, std::string>;

// Reads the map as the store: a missing key reads as an empty string. The clock returns a fixed
// text, so adblocker_update can be compared exactly.
FirstRunDefaults::Plan planOver(const Store& stored) {
    return FirstRunDefaults::plan(
        [&](const std::string& key) {
            auto found = stored.find(key);
            return found == stored.end() ? std::string() : found->second;
        },
        [] { return std::string("5/17/23, 6:51\u202fPM"); });
}

// One done key for each block; with all five present, nothing is planned.
Store allDone() {
    return {{"firstRunDone10", "true"}, {"firstRunDone16", "true"}, {"firstRunDone18", "true"},
            {"firstRunDone115", "true"}, {"firstRunDone38", "true"}};
}

TEST(FirstRunDefaultsTest, AFreshStoreGetsEveryBlockInOneGo) {
    auto plan = planOver({});
    EXPECT_EQ(plan.changes, (Store{{"playbar", "true"},
                                   {"autoconnect", "true"},
                                   {"homepage", ""},
                                   {"fakeuseragent", "false"},
                                   {"adblocker", "false"},
                                   {"adblocker_update", "5/17/23, 6:51\u202fPM"},
                                   {"autolock", "false"},
                                   {"interval", "10"},
                                   {"gai", "true"},
                                   {"firstRunDone10", "true"},
                                   {"firstRunDone16", "true"},
                                   {"firstRunDone18", "true"},
                                   {"firstRunDone115", "true"},
                                   {"firstRunDone38", "true"}}));
    // First bookmarks are written only for a fresh store.
    EXPECT_TRUE(plan.writeFirstBookmarks);
}

// Each block runs only when its own done key is missing, and it sets that key. The homepage is
// cleared only when it starts with the former product page; the same text later in an address does
// not count.
TEST(FirstRunDefaultsTest, Cases) {
    struct Case {
        const char* name;
        Store stored;
        Store changes;
    };
    const std::string former = product::kFormerProductPage;
    const Case cases[] = {
        {"second run saves nothing", allDone(), {}},
        {"only the first block done: gai and playbar come on again",
         {{"firstRunDone10", "true"}, {"gai", "false"}, {"playbar", "false"}, {"homepage", "https://a.example/"}},
         {{"gai", "true"},
          {"playbar", "true"},
          {"firstRunDone16", "true"},
          {"firstRunDone18", "true"},
          {"firstRunDone115", "true"},
          {"firstRunDone38", "true"}}},
        {"a former product homepage is cleared once",
         {{"firstRunDone10", "true"}, {"firstRunDone16", "true"}, {"firstRunDone18", "true"},
          {"firstRunDone38", "true"}, {"homepage", former + "start?x=1"}},
         {{"homepage", ""}, {"firstRunDone115", "true"}}},
        {"another homepage is left alone",
         {{"firstRunDone10", "true"}, {"firstRunDone16", "true"}, {"firstRunDone18", "true"},
          {"firstRunDone38", "true"}, {"homepage", "https://other.example/" + former}},
         {{"firstRunDone115", "true"}}},
    };
    for (const Case& c : cases) {
        auto plan = planOver(c.stored);
        EXPECT_EQ(plan.changes, c.changes) << c.name;
        // Only an empty store asks for first bookmarks.
        EXPECT_FALSE(plan.writeFirstBookmarks) << c.name;
    }
}

TEST(FirstRunDefaultsTest, TheUpdateTimeIsTheLocalesShortDateAndTime) {
    // The same moment gives a different order, separators and clock in each locale; the en_US form
    // has a narrow no-break space before the day half.
    EXPECT_EQ(FirstRunDefaults::adblockerUpdateText("en_US"), "5/17/23, 6:51\u202fPM");
    EXPECT_EQ(FirstRunDefaults::adblockerUpdateText("de_DE"), "17.05.23, 18:51");
}

TEST(UserAgentTest, RowsByMajorForBothFamilies) {
    struct Case {
        int major;
        const char* tail; // from the os part on
    };
    const Case cases[] = {
        {26, "18_1 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.1 Mobile/15E148 Safari/604.1"},
        {18, "18_1 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.1 Mobile/15E148 Safari/604.1"},
        {17, "17_7_1 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.8 Mobile/15E148 Safari/604.1"},
        {11, "11_0_2 like Mac OS X) AppleWebKit/604.1.38 (KHTML, like Gecko) Version/11.0 Mobile/15A421 Safari/604.1"},
        {8, "8_4 like Mac OS X) AppleWebKit/600.1.4 (KHTML, like Gecko) Version/8.0 Mobile/12H143 Safari/600.1.4"},
        {7, "7_1 like Mac OS X) AppleWebKit/537.51.2 (KHTML, like Gecko) Version/7.0 Mobile/11D167 Safari/9537.53"},
    };
    // The two families differ only in the device part before the system version. Major 26 gets the
    // same row as 18.
    for (const Case& c : cases) {
        EXPECT_EQ(UserAgent::forSystem(c.major, UserAgent::Family::Phone),
                  std::string("Mozilla/5.0 (iPhone; CPU iPhone OS ") + c.tail)
            << c.major;
        EXPECT_EQ(UserAgent::forSystem(c.major, UserAgent::Family::Pad), std::string("Mozilla/5.0 (iPad; CPU OS ") + c.tail)
            << c.major;
    }
    // The current user agent is the Pad row for major 18.
    EXPECT_EQ(UserAgent::current(), UserAgent::forSystem(18, UserAgent::Family::Pad));
}

TEST(HomepageTest, PagesAndTheQueryInItsOrder) {
    Homepage::Query query{"1.2", "DE", true, false};
    // The page index picks the file name. The query keeps a fixed order, and the booleans become 1
    // and 0, the third Query field giving m and the fourth giving re.
    EXPECT_EQ(Homepage::address("https://site.example/app/", 0, query),
              "https://site.example/app/index.html?e=1&p=orbelle&s=linux&v=p1.2&r=DE&m=1&re=0");
    // Only the first 22 characters, the page part, are compared.
    EXPECT_EQ(Homepage::address("https://s/", 1, query).substr(0, 22), "https://s/support.html");
    EXPECT_EQ(Homepage::address("https://s/", 2, query).substr(0, 22), "https://s/browser.html");
    // A locale without a country leaves "r" empty: no "(null)" in an address.
    EXPECT_EQ(Homepage::address("https://s/", 7, {"3", "", false, true}),
              "https://s/index.html?e=1&p=orbelle&s=linux&v=p3&r=&m=0&re=1");
}

TEST(DeviceInfoTest, CountryFromTheFirstSetLocaleVariable) {
    struct Case {
        Store environment;
        const char* country;
        bool eea;
    };
    // The first non-empty variable wins, with LC_ALL ahead of LC_MESSAGES ahead of LANG. The
    // encoding and modifier are cut off, and the C and POSIX locales give no country. isEEA is
    // checked on each derived code, including the empty one.
    const Case cases[] = {
        {{{"LC_ALL", "de_DE.UTF-8@euro"}, {"LANG", "en_US.UTF-8"}}, "DE", true},
        {{{"LC_MESSAGES", "en_GB.UTF-8"}, {"LANG", "en_US.UTF-8"}}, "GB", true},
        {{{"LANG", "en_US.UTF-8"}}, "US", false},
        {{{"LC_ALL", ""}, {"LANG", "nb_NO"}}, "NO", true},
        {{{"LANG", "de_CH"}}, "CH", true},
        {{{"LANG", "tr_TR"}}, "TR", false},
        {{{"LC_ALL", "C.UTF-8"}, {"LANG", "de_DE.UTF-8"}}, "", false},
        {{{"LANG", "POSIX"}}, "", false},
        {{}, "", false},
    };
    for (const Case& c : cases) {
        // A variable that is not set reads as null.
        auto country = DeviceInfo::countryCode([&](const char* name) -> const char* {
            auto found = c.environment.find(name);
            return found == c.environment.end() ? nullptr : found->second.c_str();
        });
        EXPECT_EQ(country, c.country);
        EXPECT_EQ(DeviceInfo::isEEA(country), c.eea) << country;
    }
}

TEST(NetInfoTest, AddressesOfUpInterfacesLaterEntriesWin) {
    using tideplay::InterfaceEntry;
    const unsigned up = IFF_UP | IFF_RUNNING;
    // Only interfaces that are up count, and only IPv4 and IPv6 entries. The keys are name/ipv4
    // and name/ipv6, and a later entry for the same key replaces an earlier one, so the second
    // eth0 IPv4 address wins.
    tideplay::InterfaceList entries = {
        {"lo", up | IFF_LOOPBACK, AF_INET, "127.0.0.1", {}},
        {"eth0", up, AF_PACKET, {}, "\x02\x42"},
        {"eth0", up, AF_INET, "192.168.1.5", {}},
        {"eth0", up, AF_INET6, "fe80::1", {}},
        {"eth0", up, AF_INET, "192.168.1.6", {}},
        {"wlan0", 0, AF_INET, "10.0.0.2", {}},
    };
    EXPECT_EQ(NetInfo::addressesOf(entries),
              (NetInfo::Addresses{{"lo/ipv4", "127.0.0.1"}, {"eth0/ipv4", "192.168.1.6"}, {"eth0/ipv6", "fe80::1"}}));
    // A list with no up address, or no entries at all, gives nullopt rather than an empty map.
    EXPECT_EQ(NetInfo::addressesOf({{"wlan0", 0, AF_INET, "10.0.0.2", {}}}), std::nullopt);
    EXPECT_EQ(NetInfo::addressesOf({}), std::nullopt);
}

TEST(NetInfoTest, NameResolutionGivesNumericAddresses) {
    // A numeric address comes back as it is, and a name under .invalid resolves to nothing.
    auto addresses = NetInfo::getnameinfo("127.0.0.1");
    EXPECT_EQ(addresses, (std::vector<std::string>{"127.0.0.1"}));
    EXPECT_TRUE(NetInfo::getnameinfo("no-such-host.invalid").empty());
}

TEST(UrlOpeningTest, Decisions) {
    using Kind = UrlOpening::Kind;
    struct Case {
        const char* uri;
        Kind kind;
        const char* address;
    };
    // Our schemes map to http, or to https when the scheme ends in s, with or without the -pro
    // part. Our schemes are also rewritten inside our own addresses, but not inside plain web
    // addresses. A colon followed by a slash keeps the URI as it stands, while an opaque URI of
    // our scheme gives no address. A web scheme without // or without a host is foreign.
    const Case cases[] = {
        {"orbelle://example.com/watch?v=A", Kind::Web, "http://example.com/watch?v=A"},
        {"orbelles://example.com/x", Kind::Web, "https://example.com/x"},
        {"orbelle-pro://example.com/x", Kind::Web, "http://example.com/x"},
        {"orbelle-pros://example.com/x", Kind::Web, "https://example.com/x"},
        {"orbelle://h", Kind::Web, "http://h"},
        {"orbelles://a.example/?next=orbelle-pros://b.example/", Kind::Web, "https://a.example/?next=https://b.example/"},
        {"orbelle:/path", Kind::Web, "orbelle:/path"},
        {"orbelle:x", Kind::Opaque, ""},
        {"orbelle:", Kind::Opaque, ""},
        {"mailto:someone@example.com", Kind::Foreign, ""},
        // Web addresses open as ours do; the scheme in lower case, as the
        // browser takes only "http" addresses.
        {"https://example.com/", Kind::Web, "https://example.com/"},
        {"http://example.com/a?b=orbelle://c", Kind::Web, "http://example.com/a?b=orbelle://c"},
        {"HTTPS://Example.com/A", Kind::Web, "https://Example.com/A"},
        {"https:example.com", Kind::Foreign, ""},
        {"http://", Kind::Foreign, ""},
        {"ftp://example.com/a", Kind::Foreign, ""},
        {"httpx://example.com/", Kind::Foreign, ""},
        {"not a url", Kind::Foreign, ""},
        {"file:///home/u/clip.mp4", Kind::File, ""},
    };
    for (const Case& c : cases) {
        auto decision = UrlOpening::decide(c.uri);
        EXPECT_EQ(decision.kind, c.kind) << c.uri;
        EXPECT_EQ(decision.address, c.address) << c.uri;
    }
}

TEST(UrlOpeningTest, SchemesAreSaidOnlyWhenTheyAreSchemes) {
    // A scheme must start with a letter, followed by letters, digits, plus, minus or dot. Anything
    // else, or nothing before the colon, gives an empty scheme.
    EXPECT_EQ(UrlOpening::schemeOf("mailto:someone@example.com"), "mailto");
    EXPECT_EQ(UrlOpening::schemeOf("x-my+app.v2://a"), "x-my+app.v2");
    EXPECT_EQ(UrlOpening::schemeOf("2x://a"), "");
    EXPECT_EQ(UrlOpening::schemeOf("a b:c"), "");
    EXPECT_EQ(UrlOpening::schemeOf(":x"), "");
    EXPECT_EQ(UrlOpening::schemeOf("no colon"), "");
}

TEST(VpnInterfaceRuleTest, LinkTypesAndTunFlags) {
    struct Case {
        std::optional<int> type;
        bool tunFlags;
        bool vpn;
    };
    const Case cases[] = {
        {65534, false, true}, {512, false, true}, {768, false, true}, {769, false, true}, {776, false, true},
        {778, false, true},   {823, false, true}, {1, false, false},  {772, false, false}, {1, true, true},
        {std::nullopt, false, false}, {std::nullopt, true, true},
    };
    // Tun flags make any link type a VPN. The listed type numbers count as a VPN on their own, and
    // a missing type without tun flags does not.
    for (const Case& c : cases)
        EXPECT_EQ(VpnInterfaceRule::isVpn(c.type, c.tunFlags), c.vpn) << c.type.value_or(-1) << " " << c.tunFlags;
}

} // namespace

namespace {

TEST(DeviceInfoTest, ModelNameFromDmiElseTheMachine) {
    orbelletest::TempFolder folder("orbelle-dmi");
    struct Case {
        const char* vendor;
        const char* product;
        const char* name;
    };
    utsname system{};
    ASSERT_EQ(::uname(&system), 0);
    // Vendor and product are joined by a space with their trailing newlines removed. Either one
    // alone is used as it is, and with neither file the machine name from uname is used.
    const Case cases[] = {
        {"LENOVO\n", "20XW0055GE\n", "LENOVO 20XW0055GE"},
        {"QEMU\n", nullptr, "QEMU"},
        {nullptr, "Standard PC\n", "Standard PC"},
        {nullptr, nullptr, system.machine},
    };
    int index = 0;
    for (const Case& c : cases) {
        // Each case gets its own folder, so files from an earlier case cannot leak into the next.
        const std::string dmi = folder.file("dmi" + std::to_string(index++));
        std::filesystem::create_directory(dmi);
        if (c.vendor)
            std::ofstream(dmi + "/sys_vendor") << c.vendor;
        if (c.product)
            std::ofstream(dmi + "/product_name") << c.product;
        EXPECT_EQ(DeviceInfo::deviceName(dmi), c.name);
    }
}

} // namespace

namespace {

TEST(LocalizationTest, LinuxWordingsReplacePhonePlacesAndOtherTextsStay) {
    // A text with a replacement is swapped for it, and any other text comes back unchanged.
    EXPECT_EQ(orbelle::app::tr("An item is downloading from iCloud. Please wait."),
              "An item is downloading from the sync folder. Please wait.");
    EXPECT_EQ(orbelle::app::tr("Cancel"), "Cancel");
}

} // namespace
