// Instance names, sub-types, sorting and the services hash. Expected hashes
// come from Python's hmac over texts typed here by hand, so a drift in the
// long form of a Description or in the list framing shows up.

#include "RegistryTestSupport.h"

#include "core/discovery/ServiceInstanceName.h"
#include "core/registry/ServicesHash.h"
#include "core/registry/ExplorerMessage.h"
#include "core/registry/ServiceRouterMessage.h"
#include "sdk/cpp/base/Exception.h"

#include <gtest/gtest.h>

#include <stdexcept>

using registrytest::service;
using tidelink::service::Description;
using tidelink::service::ServiceName;
using tidelink::service::make_ServiceName;
using tidelink::service::make_ServicesHash;
using tidelink::service::make_Subtype;
using tidelink::service::parse_ServiceName;
using tidelink::base::Exception;

namespace {

// Joins serviceId, uuid, hash and counter with the separator, and checks that no result is longer
// than 62 characters.
TEST(ServiceName, MakeJoinsPartsCutsHashAndLength) {
    struct Case {
        std::string serviceId, uuid, hash;
        int32_t counter;
        std::string expected;
    };
    const std::string uuid32 = "0123abcdEFGHIJKLMNOPQRSTUVWXYZ01";
    // The second case shows the hash cut to its first 10 characters, 16 down to 10. A short uuid
    // and a negative counter pass through unchanged. A 70-character serviceId is cut to 62
    // characters, with nothing of the other parts left.
    const Case cases[] = {
        {"zove.dmgr", uuid32, "AbCdEfGhIj", 0, "zove.dmgr:" + uuid32 + ":AbCdEfGhIj:0"},
        {"zove.dmgr", uuid32, "AbCdEfGhIjKLMNOP", 7, "zove.dmgr:" + uuid32 + ":AbCdEfGhIj:7"},
        {"zove.dmgr", "u", "short", -12, "zove.dmgr:u:short:-12"},
        // 9 + 1 + 32 + 1 + 10 + 1 = 54 characters before the counter: a
        // counter of 9 digits is cut to its first 8.
        {"zove.dmgr", uuid32, "AbCdEfGhIj", 123456789, "zove.dmgr:" + uuid32 + ":AbCdEfGhIj:12345678"},
        {std::string(70, 'x'), "u", "h", 1, std::string(62, 'x')},
    };
    for (const Case& c : cases) {
        const std::string name = make_ServiceName(c.serviceId, c.uuid, c.hash, c.counter, ':');
        EXPECT_EQ(name, c.expected);
        EXPECT_LE(name.size(), 62u);
    }
}

TEST(ServiceName, ParseAcceptsFourPartsAndRefusesTheRest) {
    struct Case {
        std::string name;
        bool valid;
        std::string error; // for invalid names
        ServiceName parsed;
    };
    // The counter is read from its leading number: "12x" gives 12 and " -3" gives -3. An empty or
    // non-numeric start fails with the integer message. An empty counter after a fourth colon
    // still counts as a fourth part, so it fails on the integer, not on the format. Any part count
    // other than four, or an empty serviceId, uuid or hash, fails with the format message.
    const Case cases[] = {
        {"zove.dmgr:uuid:hash:0", true, "", {"zove.dmgr", "uuid", "hash", 0}},
        {"zove.dmgr:uuid:hash:12x", true, "", {"zove.dmgr", "uuid", "hash", 12}},
        {"zove.dmgr:uuid:hash: -3", true, "", {"zove.dmgr", "uuid", "hash", -3}},
        {"zove.dmgr:uuid:hash:", false, "Failed to parse as integer: ", {}},
        {"zove.dmgr:uuid:hash:x1", false, "Failed to parse as integer: x1", {}},
        {"zove.dmgr:uuid:hash:1:2", false, "invalid service name format for MDNS", {}},
        {":uuid:hash:1", false, "invalid service name format for MDNS", {}},
        {"zove.dmgr::hash:1", false, "invalid service name format for MDNS", {}},
        {"zove.dmgr:uuid::1", false, "invalid service name format for MDNS", {}},
        {"zove.dmgr:uuid:hash", false, "invalid service name format for MDNS", {}},
        {"zove.dmgr", false, "invalid service name format for MDNS", {}},
        {"", false, "invalid service name format for MDNS", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.valid) {
            const ServiceName parsed = parse_ServiceName(c.name);
            EXPECT_EQ(parsed.serviceId, c.parsed.serviceId);
            EXPECT_EQ(parsed.uuid, c.parsed.uuid);
            EXPECT_EQ(parsed.servicesHash, c.parsed.servicesHash);
            EXPECT_EQ(parsed.counter, c.parsed.counter);
            continue;
        }
        // The failure may come as the library Exception or as std::runtime_error; either way its
        // text is compared.
        try {
            parse_ServiceName(c.name);
            ADD_FAILURE() << "parsed";
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
}

TEST(ServiceName, MadeNamesParseBack) {
    // The 13-character hash is cut to "0123456789". The 7-digit counter fits whole, since the
    // parts before it take 9+1+3+1+10+1 = 25 characters of the 62.
    const std::string name = make_ServiceName("zove.dmgr", "abc", "0123456789XYZ", 1000000, ':');
    const ServiceName parsed = parse_ServiceName(name);
    EXPECT_EQ(parsed.uuid, "abc");
    EXPECT_EQ(parsed.servicesHash, "0123456789");
    EXPECT_EQ(parsed.counter, 1000000);
}

TEST(Subtype, Table) {
    // An empty value gives an empty subtype; otherwise the result is "_" + value + "._sub." +
    // type.
    EXPECT_EQ(make_Subtype("", "_zove-dozez._tcp"), "");
    EXPECT_EQ(make_Subtype("abc", "_zove-dozez._tcp"), "_abc._sub._zove-dozez._tcp");
    const std::string longValue(300, 'v');
    // A 300-character value gives a 254-character result: "_" followed by the first 253 characters
    // of the value, with no suffix at all.
    const std::string cut = make_Subtype(longValue, "_zove-dozez._tcp");
    EXPECT_EQ(cut.size(), 254u);
    EXPECT_EQ(cut, "_" + std::string(253, 'v'));
}

TEST(SortServices, BySidBytesOneEntryPerSid) {
    std::vector<Description> list = {service("zove.b"), service("zove.a", 0, "first"), service("zove"),
                                     service("zove.a", 0, "second"), service("Zove.c"), service("zove.b")};
    // Sorting compares sid bytes, so upper-case "Zove.c" sorts first and "zove" sorts before
    // "zove.a". Duplicate sids collapse to one entry each.
    sortServices(list);
    EXPECT_EQ(registrytest::sidsOf(list), (std::vector<std::string>{"Zove.c", "zove", "zove.a", "zove.b"}));
}

// Reference hash computed outside the library: HMAC-SHA256 keyed as written, base64-encoded, cut
// to 10 characters, and printed one line per argument in order.
constexpr char kPythonServicesHash[] = R"(
import base64, hashlib, hmac, sys
for text in sys.argv[1:]:
    print(base64.b64encode(hmac.new(b'', text.encode(), hashlib.sha256).digest()).decode()[:10])
)";

Description fullDescription() {
    // minSupportedVersion is set to 2, so it appears in the long form, after version.
    Description d = service("zove.dmgr", 0, "DeviceManager");
    d.version = 2;
    d.__set_minSupportedVersion(2);
    return d;
}

TEST(ServicesHash, MatchesAnIndependentHmacOfTheLongForm) {
    // A default Description with unusual numbers: the unset sid and friendly name print as "null".
    Description negative;
    negative.accessLevel = -1;
    negative.security = 9;
    negative.flags = 16;
    negative.version = -2;
    Description zeroMin = service("zove.x", 3, "X");
    zeroMin.__set_minSupportedVersion(0);
    Description emptyApp = service("zove.x", 3, "X");
    emptyApp.__set_appData("");
    Description withApp = service("zove.x", 3, "X");
    withApp.__set_appData("{ \"k\": 1 }");

    struct Case {
        std::vector<Description> services;
        std::string text;
    };
    const std::string dmgr = "Description(sid:zove.dmgr, friendlyName:DeviceManager, accessLevel:0, security:0, "
                             "flags:0, version:2, minSupportedVersion:2)";
    // Each text is the exact long form make_ServicesHash must hash: sorted by sid, one entry per
    // sid, joined by ", " inside brackets. Optional fields appear only when set. The third case
    // shows the duplicate zove.thin.pl collapsed and zove.dmgr sorted first.
    const std::vector<Case> cases = {
        {{}, "[]"},
        {{fullDescription()}, "[" + dmgr + "]"},
        {{service("zove.thin.pl"), fullDescription(), service("zove.thin.pl")},
         "[" + dmgr +
             ", Description(sid:zove.thin.pl, friendlyName:null, accessLevel:0, security:0, flags:0, version:0)]"},
        {{negative}, "[Description(sid:null, friendlyName:null, accessLevel:-1, security:9, flags:16, version:-2)]"},
        {{service("zove.x", 3, "X")},
         "[Description(sid:zove.x, friendlyName:X, accessLevel:3, security:0, flags:0, version:0)]"},
        {{zeroMin},
         "[Description(sid:zove.x, friendlyName:X, accessLevel:3, security:0, flags:0, version:0, "
         "minSupportedVersion:0)]"},
        {{emptyApp},
         "[Description(sid:zove.x, friendlyName:X, accessLevel:3, security:0, flags:0, version:0, appData:)]"},
        {{withApp},
         "[Description(sid:zove.x, friendlyName:X, accessLevel:3, security:0, flags:0, version:0, "
         "appData:{ \"k\": 1 })]"},
    };
    std::vector<std::string> texts;
    for (const Case& c : cases) {
        texts.push_back(c.text);
    }
    // The script prints one hash per argument in order, so expected[i] belongs to cases[i].
    const std::vector<std::string> expected = registrytest::runPython(kPythonServicesHash, texts);
    ASSERT_EQ(expected.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].text);
        EXPECT_EQ(make_ServicesHash(cases[i].services), expected[i]);
        EXPECT_EQ(make_ServicesHash(cases[i].services).size(), 10u);
    }
    // The optional fields count by presence: set to 0 or empty differs from unset.
    EXPECT_NE(expected[4], expected[5]);
    // expected[4] is the unset case, [5] has minSupportedVersion set to 0 and [6] has appData set
    // to empty.
    EXPECT_NE(expected[4], expected[6]);
}

TEST(ServicesHash, IgnoresOrderAndLeavesTheCallersListAlone) {
    const std::vector<Description> forward = {service("a"), service("b"), service("c")};
    const std::vector<Description> backward = {service("c"), service("b"), service("a"), service("b")};
    // backward holds "b" twice and runs in reverse, yet it hashes like forward, because sorting
    // and one-per-sid come first.
    EXPECT_EQ(make_ServicesHash(forward), make_ServicesHash(backward));
    // The hash sorts its own copy: the caller's vector keeps its order and its duplicate.
    EXPECT_EQ(registrytest::sidsOf(backward), (std::vector<std::string>{"c", "b", "a", "b"}));
    // Leaving out "c" changes the hash.
    EXPECT_NE(make_ServicesHash(forward), make_ServicesHash({service("a"), service("b")}));
}

TEST(MessageNames, ExplorerAndRouterCodes) {
    using tidelink::service::ExplorerMessage;
    // Explorer codes 2001 to 2012 and 2020 to 2023 have names. The codes between and after them,
    // and a code from another range such as 1001, get the unknown name.
    const std::pair<int32_t, const char*> names[] = {
        {2001, "Dump"},
        {2002, "Publish"},
        {2003, "Unpublish"},
        {2004, "Resolve"},
        {2005, "Resolved"},
        {2006, "ResolvTimeout"},
        {2007, "CancelResolv"},
        {2008, "Found"},
        {2009, "Expired"},
        {2010, "ResolveComplete"},
        {2011, "Republish"},
        {2012, "ResolveCompleteHashedServiecs"},
        {2013, "<Unknown ExplorerMessage>"},
        {2019, "<Unknown ExplorerMessage>"},
        {2020, "Suspend"},
        {2021, "Resume"},
        {2022, "AnnounceRecvd"},
        {2023, "CloudDiscoveryRefresh"},
        {2024, "<Unknown ExplorerMessage>"},
        {1001, "<Unknown ExplorerMessage>"},
    };
    for (const auto& [code, name] : names) {
        EXPECT_STREQ(ExplorerMessage(code).name(), name) << code;
    }
    EXPECT_STREQ(tidelink::service::ServiceRouterMessage(4001).name(), "ResolveServices");
    EXPECT_STREQ(tidelink::service::ServiceRouterMessage(4002).name(), "<Unknown ServiceRouterMessage>");

    // The positional arguments are read back by index and type: explorer id, then service, then
    // device.
    const ExplorerMessage message(ExplorerMessage::Resolved, "mDNS", service("s"), registrytest::device("u"));
    EXPECT_EQ(message.getPositional<std::string>(0), "mDNS");
    EXPECT_EQ(message.getPositional<Description>(1).sid, "s");
    EXPECT_EQ(message.getPositional<tidelink::service::Device>(2).uuid, "u");
}

} // namespace
