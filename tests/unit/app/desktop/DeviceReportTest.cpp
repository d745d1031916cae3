// The support mail's subject and body, byte for byte.

#include "app/desktop/DeviceReport.h"

#include <gtest/gtest.h>

namespace {

using orbelle::app::DeviceReport;

DeviceReport::Facts baseFacts() {
    DeviceReport::Facts facts;
    facts.deviceName = "Maker Box 9";
    facts.systemName = "Debian GNU/Linux";
    facts.systemVersion = "12";
    facts.ipAddress = "10.0.0.2";
    // The addresses are given out of key order so that the body test shows them sorted. The
    // doubled braces build the optional around the map.
    facts.addresses = {{{"lo/ipv4", "127.0.0.1"}, {"eth0/ipv6", "fe80::1"}, {"eth0/ipv4", "10.0.0.2"}}};
    return facts;
}

TEST(DeviceReportTest, SubjectCarriesTheShortVersion) {
    EXPECT_EQ(DeviceReport::subject("2.4.1"), "Orbelle Pro for Razu TV 2.4.1");
}

// baseFacts leaves the VPN, low-mode and crash flags at their defaults, which print NO and add no
// crash line.
TEST(DeviceReportTest, WholeBody) {
    EXPECT_EQ(DeviceReport::body(baseFacts()),
              "\n\n"
              "My computer and its system version:\n"
              "Maker Box 9 (Debian GNU/Linux 12)\n\n"
              "My Razu TV device model is:\n"
              "[for example Razu TV Stick]\n\n"
              "Connected to Wi-Fi: YES\n"
              "Connected to VPN: NO\n"
              "Low Data Mode: NO\n"
              "Low Power Mode: NO\n\n"
              "My IP addresses are:\n"
              "    \"eth0/ipv4\" = \"10.0.0.2\";\n"
              "    \"eth0/ipv6\" = \"fe80::1\";\n"
              "    \"lo/ipv4\" = \"127.0.0.1\";\n\n");
}

TEST(DeviceReportTest, NetworkLinesAndTheCrashReport) {
    struct Case {
        const char* ipAddress;
        bool vpn;
        bool lowData;
        bool lowPower;
        bool crash;
        const char* lines;
    };
    const Case cases[] = {
        {"10.0.0.2", false, false, false, false,
         "Connected to Wi-Fi: YES\nConnected to VPN: NO\nLow Data Mode: NO\nLow Power Mode: NO\n\n"},
        {"0.0.0.0", false, false, false, false,
         "Connected to Wi-Fi: NO\nConnected to VPN: NO\nLow Data Mode: NO\nLow Power Mode: NO\n\n"},
        {"192.168.1.5", true, false, false, true,
         "Connected to Wi-Fi: YES\nConnected to VPN: YES\nLow Data Mode: NO\nLow Power Mode: NO\n\n"},
        {"0.0.0.0", false, true, false, true,
         "Connected to Wi-Fi: NO\nConnected to VPN: NO\nLow Data Mode: YES\nLow Power Mode: NO\n\n"},
        {"10.0.0.2", false, false, true, false,
         "Connected to Wi-Fi: YES\nConnected to VPN: NO\nLow Data Mode: NO\nLow Power Mode: YES\n\n"},
        {"10.0.0.2", true, true, true, true,
         "Connected to Wi-Fi: YES\nConnected to VPN: YES\nLow Data Mode: YES\nLow Power Mode: YES\n\n"},
    };
    for (const Case& c : cases) {
        DeviceReport::Facts facts = baseFacts();
        facts.ipAddress = c.ipAddress;
        facts.usingVpn = c.vpn;
        facts.lowDataMode = c.lowData;
        facts.lowPowerMode = c.lowPower;
        facts.crashReportAttached = c.crash;
        // With a single address, the network lines and the crash tail are all that vary between
        // cases.
        facts.addresses = {{{"eth0/ipv4", "10.0.0.2"}}};
        const std::string expected = std::string("\n\nMy computer and its system version:\nMaker Box 9 (Debian GNU/Linux 12)\n\n"
                                                 "My Razu TV device model is:\n[for example Razu TV Stick]\n\n") +
                                     c.lines + "My IP addresses are:\n    \"eth0/ipv4\" = \"10.0.0.2\";\n\n" +
                                     (c.crash ? "Attached is my last crash report:" : "");
        EXPECT_EQ(DeviceReport::body(facts), expected) << c.ipAddress << c.vpn << c.lowData << c.lowPower << c.crash;
    }
}

TEST(DeviceReportTest, AddressesPrintLikeADictionaryWithoutBraces) {
    // Each entry prints as four spaces, the quoted key, = and the quoted value with a semicolon.
    // Entries are sorted by key and joined by newlines with no trailing one. An empty map gives an
    // empty string, and no map gives (null).
    EXPECT_EQ(DeviceReport::describe(std::nullopt), "(null)");
    EXPECT_EQ(DeviceReport::describe(DeviceReport::Addresses{}), "");
    EXPECT_EQ(DeviceReport::describe(DeviceReport::Addresses{{"wlan0/ipv4", "192.168.1.5"}}),
              "    \"wlan0/ipv4\" = \"192.168.1.5\";");
    EXPECT_EQ(DeviceReport::describe(DeviceReport::Addresses{{"b/ipv4", "2.2.2.2"}, {"a/ipv4", "1.1.1.1"}}),
              "    \"a/ipv4\" = \"1.1.1.1\";\n    \"b/ipv4\" = \"2.2.2.2\";");

    DeviceReport::Facts facts = baseFacts();
    facts.addresses.reset();
    const std::string body = DeviceReport::body(facts);
    // With no addresses, the body keeps its heading and puts (null) where the entries would be.
    EXPECT_NE(body.find("My IP addresses are:\n(null)\n\n"), std::string::npos);
}

} // namespace
