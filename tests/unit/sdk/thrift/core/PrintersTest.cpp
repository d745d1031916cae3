/*
 * Tests the toString and toServiceHashString printers for routes, devices, descriptions,
 * callbacks, tokens, containers and authentication records by comparing exact strings. Addresses
 * reach the output only through hashForLog and secrets only as "[censored]", while MAC addresses
 * print plain. Numbers print the same under a global locale that groups digits. Each table goes
 * through expectAll, so every mismatching case is reported under its name.
 */
#include "sdk/cpp/core/InetEndpoint.h"
#include "sdk/thrift/core/ThriftTypeUtils.h"

#include <gtest/gtest.h>

#include <locale>

using tidelink::base::hashForLog;

using namespace tidelink::service;

namespace {

struct PrintCase {
    const char* name;
    std::string printed;
    std::string expected;
};

void expectAll(const std::vector<PrintCase>& cases) {
    for (const PrintCase& c : cases) {
        EXPECT_EQ(c.printed, c.expected) << c.name;
    }
}

// Sets a friendly name and a type that the device printer leaves out, and flags routes only when
// there are some.
Device deviceWith(const std::string& uuid, std::map<std::string, Route> routes) {
    Device device;
    device.uuid = uuid;
    device.friendlyName = "not printed";
    device.deviceType = DeviceType::SET_TOP_BOX;
    if (!routes.empty()) {
        device.__set_routes(std::move(routes));
    }
    return device;
}

// Only flagged fields print, in the order mac, ipv4, ipv6, uri, port, secport, each followed by ",
// ". A value without its flag prints nothing, and flagged ports print even when zero or negative.
TEST(RecordPrinters, Routes) {
    const std::string h4 = hashForLog("192.168.1.20");
    Route every;
    every.__set_hardwareAddr("02:00");
    every.__set_ipv4("192.168.1.20");
    every.__set_ipv6("fe80::1");
    every.__set_uri("tcp://192.168.1.20");
    every.__set_unsecurePort(-5);
    every.__set_securePort(0);
    Route unflagged;
    unflagged.ipv4 = "10.0.0.1";

    expectAll({
        {"empty route", toString(Route()), ""},
        {"value without flag", toString(unflagged), ""},
        {"hardware route of an empty text", toString(makeHardwareRoute("")), "mac/, "},
        {"inet route", toString(makeInetRoute("192.168.1.20", "", 16000, 16016)),
         "ipv4/" + h4 + ", port/16000, secport/16016, "},
        {"every field, mac in plain",
         toString(every),
         "mac/02:00, ipv4/" + h4 + ", ipv6/" + hashForLog("fe80::1") + ", uri/" + hashForLog("tcp://192.168.1.20") +
             ", port/-5, secport/0, "},
    });
}

// A device prints " (uuid)", then "  [channel : route]" for each route in channel order, then
// accountHint when flagged; cdsId and friendlyName are left out. Descriptions print every fixed
// field plus minSupportedVersion but not appData. Callbacks print both the commChanId and the
// connInfo labels even when they are empty.
TEST(RecordPrinters, DevicesDescriptionsCallbacksTokens) {
    const Route inet = makeInetRoute("10.0.0.2", "", 16000, 16016);
    Device hinted = deviceWith("U", {});
    hinted.__set_accountHint("acct");
    hinted.__set_cdsId("not printed");

    Description full;
    full.sid = "zove.thin.pl";
    full.friendlyName = "Player";
    full.accessLevel = 3;
    full.security = 9;
    full.flags = -1;
    full.version = 7;
    full.__set_appData("not printed");

    DeviceCallback callback;
    callback.device = deviceWith("U", {});
    callback.callbackService.sid = "cb_1";
    DeviceCallback flagged = callback;
    flagged.__set_commChannelId("c");
    flagged.__set_connInfo("i");

    AuthToken token;
    token.hashedSecret = "abc=";
    token.nonce = -1;

    expectAll({
        {"device without routes", toString(deviceWith("U", {})), " (U)"},
        {"device with one route", toString(deviceWith("U", {{"inet", inet}})), " (U)  [inet : " + toString(inet) + "]"},
        {"routes in channel order", toString(deviceWith("U", {{"inet", inet}, {"cloud", Route()}})),
         " (U)  [cloud : ]  [inet : " + toString(inet) + "]"},
        {"account hint", toString(hinted), " (U), accountHint:acct"},
        {"new description", toString(Description()),
         "[sid: , name: , acl: 0, security: 0, flags: 0, version: 0, minSupportedVersion: 0]"},
        {"description", toString(full),
         "[sid: zove.thin.pl, name: Player, acl: 3, security: 9, flags: -1, version: 7, minSupportedVersion: 0]"},
        {"device manager description", toString(DeviceManagerDescription()),
         "[sid: zove.dmgr, name: DeviceManager, acl: 0, security: 0, flags: 0, version: 2, minSupportedVersion: 2]"},
        {"callback without optional texts", toString(callback),
         " (U) ([sid: cb_1, name: , acl: 0, security: 0, flags: 0, version: 0, minSupportedVersion: 0]) "
         "commChanId= connInfo="},
        {"callback with optional texts", toString(flagged),
         " (U) ([sid: cb_1, name: , acl: 0, security: 0, flags: 0, version: 0, minSupportedVersion: 0]) "
         "commChanId=c connInfo=i"},
        {"empty token", toString(AuthTokenInitializer()),
         "nonce: 3735928559, secret: "},
        {"negative nonce, secret as its log hash", toString(token), "nonce: -1, secret: " + hashForLog("abc=")},
    });
}

// Lists print their count and then each item followed by a comma. Maps print in key order, so
// "100" sorts before "1000" as text. Level secrets and the returned secret print as [censored],
// the fingerprint plain, and manual approval as 1 or 0.
TEST(RecordPrinters, ListsMapsAndAuthenticationRecords) {
    AuthParameters parameters;
    parameters.levels = {{"1000", "s2"}, {"100", "s1"}};
    parameters.nonce = 42;
    parameters.__set_useManualApproval(true);

    ReturnAuthParameters answer;
    answer.levels = {{"100", "x"}};
    answer.cnonce = -7;
    answer.secret = "TOP-SECRET";
    answer.fingerprint = "fp=";

    AuthResult result;
    result.result = 5;
    result.currentHighLevel = 1337;

    expectAll({
        {"empty list", toString(std::vector<std::string>()), "[count=0 : ]"},
        {"two texts", toString(std::vector<std::string>{"a", "b"}), "[count=2 : a,b,]"},
        {"empty map", toString(std::map<std::string, std::string>()), ""},
        {"map in key order", toString(std::map<std::string, std::string>{{"b", "2"}, {"a", "1"}}), "a:1 b:2 "},
        {"auth parameters", toString(parameters), "levels:<100:[censored] 1000:[censored] > nonce: 42 manual: 1"},
        {"auth parameters, no approval", toString(AuthParameters()), "levels:<> nonce: 0 manual: 0"},
        {"return parameters censor the secrets", toString(answer),
         "levels:<100:[censored] > nonce: -7 secret: [censored] fingerprint: fp="},
        {"auth result", toString(result), "level: 1337, code: 5"},
    });
}

// A new Description's empty sid and name print as null. minSupportedVersion and appData are
// appended only when flagged, so 4 and "not written" are dropped. A flagged empty appData still
// prints as "appData:", and a flagged zero version prints as 0.
TEST(RecordPrinters, ServiceHashForm) {
    Description flagged = DeviceManagerDescription();
    flagged.__set_appData("");
    Description unflagged;
    unflagged.__set_sid("s");
    unflagged.__set_friendlyName("n");
    unflagged.appData = "not written";
    unflagged.minSupportedVersion = 4;
    Description negative;
    negative.__set_sid("s");
    negative.__set_friendlyName("n");
    negative.accessLevel = 128;
    negative.security = 9;
    negative.flags = 16;
    negative.version = -2;
    negative.__set_minSupportedVersion(0);
    negative.__set_appData("{\"a\":1}");

    expectAll({
        {"new description", toServiceHashString(Description()),
         "Description(sid:null, friendlyName:null, accessLevel:0, security:0, flags:0, version:0)"},
        {"optional pieces follow their flags", toServiceHashString(unflagged),
         "Description(sid:s, friendlyName:n, accessLevel:0, security:0, flags:0, version:0)"},
        {"device manager with empty app data", toServiceHashString(flagged),
         "Description(sid:zove.dmgr, friendlyName:DeviceManager, accessLevel:0, security:0, flags:0, version:2, "
         "minSupportedVersion:2, appData:)"},
        {"every piece", toServiceHashString(negative),
         "Description(sid:s, friendlyName:n, accessLevel:128, security:9, flags:16, version:-2, "
         "minSupportedVersion:0, appData:{\"a\":1})"},
    });
}

// A locale that groups thousands, as a desktop's global locale may.
struct GroupingPunct : std::numpunct<char> {
    char do_thousands_sep() const override { return '.'; }
    // Groups of three separated by '.' would make 16000 print as 16.000 in a stream that uses this
    // locale.
    std::string do_grouping() const override { return "\3"; }
};

TEST(RecordPrinters, NumbersIgnoreTheGlobalLocale) {
    // std::locale::global returns the previous locale, which is restored before the checks so
    // later tests run under it again; the new locale owns the facet and deletes it.
    const std::locale saved = std::locale::global(std::locale(std::locale::classic(), new GroupingPunct));
    const std::string route = toString(makeInetRoute("", "", 16000, 16016));
    const std::string endpoint = InetEndpoint("10.0.0.2", 16000).str();
    std::locale::global(saved);

    // No separator appears, so both printers format numbers independently of the global locale.
    EXPECT_EQ(route, "port/16000, secport/16016, ");
    EXPECT_EQ(endpoint, "ipv4://" + hashForLog("10.0.0.2") + ":16000");
}

} // namespace
