/*
 * Tests Endpoint, a value that holds one local, inet, cloud-inet or TComm endpoint, or nothing. It
 * covers the readable and raw texts, channels, kind queries and equality for each held kind, and
 * the exact failures for empty or foreign contents. merge is tested for appending only endpoints
 * not already present. The TComm communication manager stub is tested as a never-expiring
 * singleton whose calls only log.
 */
#include "support/LogCapture.h"

#include "sdk/cpp/base/Exception.h"
#include "sdk/cpp/base/sslUtil.h"
#include "sdk/cpp/core/ServiceEndpointUtil.h"
#include "sdk/cpp/core/standin/TCommCommunicationManagerStub.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace tidelink::service;
using orbelletest::LogCapture;
using tidelink::base::InternalException;
using tidelink::base::hashForLog;
using tidelink::base::bad_any_cast;

namespace {

// Reaches the held value directly, to hold a type no constructor accepts.
class OddEndpoint : public Endpoint {
public:
    // Puts an int into the held value directly, giving an Endpoint of a kind none of its own
    // constructors produce.
    explicit OddEndpoint(int value) { content = value; }
};

// The raw text "raw" is what raw_str returns and what cloud-inet equality compares.
const CloudInetEndpoint kCloud("raw", "home", "02:00", "10.0.0.9", "2", "1");

// Passes only if an exception of type Failure is thrown with exactly the given text. Any other
// std::exception, or no exception, is reported under the case name.
template <typename Failure>
void expectFailure(const char* name, const std::function<void()>& operation, const std::string& text) {
    try {
        operation();
        ADD_FAILURE() << name << ": no exception";
    } catch (const Failure& failure) {
        EXPECT_EQ(std::string(failure.what()), text) << name;
    } catch (const std::exception& other) {
        ADD_FAILURE() << name << ": other exception " << other.what();
    }
}

// A local path may be 1 to 1024 bytes long; 1025 bytes and empty both throw. An inet address must
// not be empty, but the port is not checked, so -3 is accepted.
TEST(Endpoints, ArgumentChecks) {
    EXPECT_EQ(LocalEndpoint(std::string(1024, 'p')).path.size(), 1024u);
    expectFailure<InternalException>("1025 bytes", [] { LocalEndpoint(std::string(1025, 'p')); },
                                     "Invalid argument for LocalEndpoint");
    expectFailure<InternalException>("empty path", [] { LocalEndpoint(""); }, "Invalid argument for LocalEndpoint");
    expectFailure<InternalException>("empty address", [] { InetEndpoint("", 1); }, "Invalid argument for InetEndpoint");
    EXPECT_NO_THROW(InetEndpoint("10.0.0.2", -3));
}

// str hashes addresses with hashForLog and always shows the port. raw_str drops the port when it
// is 0 or below: port 0 and port -3 both give just the hash. A cloud-inet endpoint reports the
// "inet" channel, and TComm reports "cloud".
TEST(Endpoints, TextsAndChannels) {
    const std::string h = hashForLog("10.0.0.2");
    struct Case {
        const char* name;
        Endpoint endpoint;
        std::string str, raw, channel;
    };
    const Case cases[] = {
        {"local", LocalEndpoint("/run/o/zove.reg.sk"), "unx:///run/o/zove.reg.sk", "/run/o/zove.reg.sk", "unx"},
        {"inet", InetEndpoint("10.0.0.2", 16000), "ipv4://" + h + ":16000", h + ":16000", "inet"},
        {"inet port 0", InetEndpoint("10.0.0.2", 0), "ipv4://" + h + ":0", h, "inet"},
        {"inet negative port", InetEndpoint("10.0.0.2", -3), "ipv4://" + h + ":-3", h, "inet"},
        {"cloud inet", kCloud,
         "ssid:" + hashForLog("home") + ", mac:02:00, ipv4" + hashForLog("10.0.0.9") +
             ", unsecure port:1, secure port:2, ",
         "raw", "inet"},
        {"tcomm", TCommEndpoint(), "unknown", "unknown", "cloud"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.endpoint.str(), c.str) << c.name;
        EXPECT_EQ(c.endpoint.raw_str(), c.raw) << c.name;
        EXPECT_EQ(c.endpoint.getChannel(), c.channel) << c.name;
    }
}

// Each query is true only for its own kind: cloud-inet is not counted as inet. Empty and foreign
// contents answer false instead of throwing.
TEST(Endpoints, KindQueriesNameOnlyTheExactKindAndNeverThrow) {
    struct Case {
        const char* name;
        Endpoint endpoint;
        bool inet, local;
    };
    const Case cases[] = {
        {"local", LocalEndpoint("/run/o/zove.reg.sk"), false, true},
        {"inet", InetEndpoint("10.0.0.2", 16000), true, false},
        {"cloud inet", kCloud, false, false},
        {"tcomm", TCommEndpoint(), false, false},
        {"empty", Endpoint(), false, false},
        {"odd", OddEndpoint(3), false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.endpoint.holdsInetEndpoint(), c.inet) << c.name;
        EXPECT_EQ(c.endpoint.holdsLocalEndpoint(), c.local) << c.name;
    }
}

// Different kinds, and empty against a held kind, are unequal. Cloud-inet endpoints compare only
// their raw text, so a different ssid still counts as equal. Two TComm, two empty or two foreign
// values throw instead of answering.
TEST(Endpoints, Equality) {
    const Endpoint local = LocalEndpoint("/a");
    const Endpoint inet = InetEndpoint("10.0.0.2", 1);
    CloudInetEndpoint otherCloud = kCloud;
    otherCloud.ssid = "elsewhere";
    struct Case {
        const char* name;
        Endpoint a, b;
        bool equal;
    };
    const Case cases[] = {
        {"same path", local, LocalEndpoint("/a"), true},
        {"other path", local, LocalEndpoint("/b"), false},
        {"local and inet", local, inet, false},
        {"same address and port", inet, InetEndpoint("10.0.0.2", 1), true},
        {"other port", inet, InetEndpoint("10.0.0.2", 2), false},
        {"other address", inet, InetEndpoint("10.0.0.3", 1), false},
        {"empty and local", Endpoint(), local, false},
        {"local and empty", local, Endpoint(), false},
        {"cloud by raw text only", kCloud, otherCloud, true},
        {"tcomm and empty", TCommEndpoint(), Endpoint(), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a.equals(c.b), c.equal) << c.name;
    }

    expectFailure<TCommUnsupportedException>("two tcomm", [] { Endpoint(TCommEndpoint()).equals(TCommEndpoint()); },
                                             "TComm not supported on this platform");
    expectFailure<InternalException>("two empty", [] { Endpoint().equals(Endpoint()); },
                                     "Endpoint object equals: unknown internal type");
    expectFailure<InternalException>("two unknown", [] { OddEndpoint(1).equals(OddEndpoint(2)); },
                                     "Endpoint object equals: unknown internal type");
}

// An empty endpoint throws the same text from every accessor. The wrong kind fails in the
// any_cast. Foreign contents give a text per method; getChannel's text lacks "object".
TEST(Endpoints, Failures) {
    const Endpoint empty;
    const Endpoint local = LocalEndpoint("/a");
    const OddEndpoint odd(7);
    const std::string emptyText = "Endpoint object empty";
    expectFailure<InternalException>("str of empty", [&] { empty.str(); }, emptyText);
    expectFailure<InternalException>("raw_str of empty", [&] { empty.raw_str(); }, emptyText);
    expectFailure<InternalException>("channel of empty", [&] { empty.getChannel(); }, emptyText);
    expectFailure<InternalException>("inet of empty", [&] { empty.getInetEndpoint(); }, emptyText);
    expectFailure<InternalException>("local of empty", [&] { empty.getLocalEndpoint(); }, emptyText);
    expectFailure<bad_any_cast>("inet of local", [&] { local.getInetEndpoint(); },
                                "bad_any_cast: failed conversion using any_cast");
    expectFailure<bad_any_cast>("local of inet", [] { Endpoint(InetEndpoint("h", 1)).getLocalEndpoint(); },
                                "bad_any_cast: failed conversion using any_cast");
    expectFailure<InternalException>("str of unknown", [&] { odd.str(); }, "Endpoint object str: unknown internal type");
    expectFailure<InternalException>("raw_str of unknown", [&] { odd.raw_str(); },
                                     "Endpoint object raw_str: unknown internal type");
    expectFailure<InternalException>("channel of unknown", [&] { odd.getChannel(); }, "Endpoint: unknown internal type");
}

// The copy keeps its own address and port after the source is destroyed.
TEST(Endpoints, CopiesAreIndependentValues) {
    std::optional<Endpoint> source(InetEndpoint("10.0.0.2", 16000));
    const Endpoint copy = *source;
    EXPECT_TRUE(copy.equals(*source));
    source.reset();
    EXPECT_EQ(copy.getInetEndpoint().address, "10.0.0.2");
    EXPECT_EQ(copy.getInetEndpoint().port, 16000);
    EXPECT_EQ(Endpoint(LocalEndpoint("/a")).getLocalEndpoint().path, "/a");
}

// An endpoint is appended only if it equals none already in the target. This holds within
// `incoming` too, so the doubled port 2 is added once. The answer is true only when something was
// added, and each addition logs the endpoint's str form.
TEST(Endpoints, ListMergeAppendsOnlyNewEndpoints) {
    std::vector<Endpoint> target = {LocalEndpoint("/a"), InetEndpoint("10.0.0.2", 1)};
    const std::vector<Endpoint> incoming = {InetEndpoint("10.0.0.2", 1), InetEndpoint("10.0.0.2", 2),
                                            InetEndpoint("10.0.0.2", 2), LocalEndpoint("/a")};
    LogCapture capture;
    EXPECT_TRUE(merge(target, incoming));
    ASSERT_EQ(target.size(), 3u);
    EXPECT_TRUE(target[2].equals(InetEndpoint("10.0.0.2", 2)));
    EXPECT_EQ(capture.texts("thrift-utils"),
              (std::vector<std::string>{"merged: adding endpoint ipv4://" + hashForLog("10.0.0.2") + ":2"}));

    // A second merge of the same list adds nothing and answers false; an empty list does the same.
    EXPECT_FALSE(merge(target, incoming));
    EXPECT_FALSE(merge(target, {}));
    EXPECT_EQ(target.size(), 3u);
}

// Inet endpoints print with the "ipv4" scheme, though their channel is "inet".
TEST(Endpoints, SchemeNames) {
    EXPECT_STREQ(localEndpointScheme, "unx");
    EXPECT_STREQ(inetEndpointScheme, "ipv4");
    EXPECT_STREQ(cloudInetEndpointScheme, "cloud-inet");
    EXPECT_STREQ(tcommTransportName, "tcomm");
}

// The stub stays unexpired through initialize and shutDown, and noop returns its argument
// unchanged.
TEST(CommunicationManagerStub, NeverExpiresAndOnlyLogs) {
    LogCapture capture;
    TCommCommunicationManagerStub& stub = TCommCommunicationManagerStub::getInstance();
    EXPECT_EQ(&stub, &TCommCommunicationManagerStub::getInstance());
    EXPECT_FALSE(stub.isExpired());
    stub.initialize();
    EXPECT_FALSE(stub.isExpired());
    stub.shutDown();
    EXPECT_FALSE(stub.isExpired());
    EXPECT_EQ(stub.noop(42), 42);
    EXPECT_TRUE(stub.noop(true));

    const std::vector<std::string> lines = capture.texts("tcomm-communication-manager");
    // The last two lines of the stub's category are the initialize line and then the "destroying"
    // line from shutDown.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back(), "destroying stub TComm object");
    EXPECT_EQ(lines[lines.size() - 2], "Initializing stub tcomm communication manager");
    // Only the "destroying" line is logged at warning level; every other captured line is at info
    // level.
    for (const std::string& line : capture.lines()) {
        if (line.find("destroying stub") != std::string::npos) {
            EXPECT_NE(line.find(":W:tideplay:"), std::string::npos) << line;
        } else {
            EXPECT_NE(line.find(":I:tideplay:"), std::string::npos) << line;
        }
    }
}

} // namespace
