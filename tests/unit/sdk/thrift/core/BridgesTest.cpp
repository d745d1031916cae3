// The places where the generated code or the library is bridged to what the
// stack speaks: rewritten generated code, the processor guard, the
// per-message budget and the protocol limits.

#include "AllocationProbe.h"
#include "interfaces/bridgeprobe/BridgeProbe.h"
#include "MemoryWire.h"
#include "StubHandlers.h"

#include "sdk/thrift/core/GuardedProcessor.h"
#include "sdk/thrift/core/LimitedBinaryProtocolFactory.h"
#include "sdk/thrift/core/PerMessageBufferedTransport.h"

#include <gtest/gtest.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/protocol/TProtocolException.h>
#include <thrift/transport/TTransportException.h>

namespace services_test {
namespace {

using apache::thrift::TApplicationException;
using apache::thrift::TConfiguration;
using apache::thrift::protocol::T_CALL;
using apache::thrift::protocol::T_REPLY;
using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::protocol::TProtocol;
using apache::thrift::protocol::TProtocolException;
using apache::thrift::transport::TBufferedTransport;
using apache::thrift::transport::TMemoryBuffer;
using apache::thrift::transport::TTransport;
using apache::thrift::transport::TTransportException;
using namespace tidelink::service;
using probe::BridgeProbeClient;
using probe::ProbeException;

// A declared exception keeps its code and message out of what(): it answers the library's default
// text whether it is reached as the generated type or through a TException reference.
TEST(ThriftBridges, DeclaredExceptionsAnswerTheLibraryText) {
    ProbeException failure;
    failure.code = 3;
    failure.message = "secret detail";
    EXPECT_STREQ(failure.what(), "Default TException.");
    const apache::thrift::TException& asBase = failure;
    EXPECT_STREQ(asBase.what(), "Default TException.");
}

// The receive half of a method with a result and a declared exception.
TEST(ThriftBridges, ResultsWinOverDeclaredExceptions) {
    // The declared exception is captured by value in withException, so each reply that uses it
    // carries code 3 and message "busy".
    ProbeException declared;
    declared.code = 3;
    declared.message = "busy";
    // Writes field 0 as an i32, which is where the receive half looks for the method's result.
    auto withResult = [](TProtocol& p) {
        p.writeFieldBegin("", apache::thrift::protocol::T_I32, 0);
        p.writeI32(5);
        p.writeFieldEnd();
    };
    // Writes field 1 as a struct holding the declared exception, the slot the receive half turns
    // back into a thrown ProbeException.
    auto withException = [declared](TProtocol& p) {
        p.writeFieldBegin("", apache::thrift::protocol::T_STRUCT, 1);
        declared.write(&p);
        p.writeFieldEnd();
    };
    // Each case expects exactly one outcome: recv_measure returns 5, throws the declared
    // exception, or throws MISSING_RESULT when neither field 0 nor field 1 was read.
    enum Outcome { Returns5, Missing, Throws };
    struct Case {
        const char* name;
        FieldWriter reply;
        Outcome outcome;
    };
    // The second case writes both fields, and field 0 still wins. "stop only" passes an empty
    // FieldWriter, and the unknown id 9 is skipped, so both of those end as MISSING_RESULT.
    const std::vector<Case> cases{
        {"result", withResult, Returns5},
        {"result and exception", [&](TProtocol& p) { withResult(p); withException(p); }, Returns5},
        {"exception", withException, Throws},
        {"stop only", {}, Missing},
        {"unknown field only", [](TProtocol& p) { p.writeFieldBegin("", apache::thrift::protocol::T_I32, 9); p.writeI32(1); p.writeFieldEnd(); }, Missing},
    };
    // Each case gets its own MemoryConnection, so no bytes from one case are left over for the
    // next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryConnection wire;
        wire.feed(rawMessage("measure", T_REPLY, 0, c.reply));
        BridgeProbeClient client(wire.in, wire.out);
        try {
            // The second expectation runs only when no exception was thrown, which catches a
            // throwing case that returned a value instead.
            EXPECT_EQ(client.recv_measure(), 5);
            EXPECT_EQ(c.outcome, Returns5);
        } catch (const ProbeException& thrown) {
            EXPECT_EQ(c.outcome, Throws);
            EXPECT_EQ(thrown.code, 3);
            EXPECT_EQ(thrown.message, "busy");
            // A rethrown declared exception also keeps the default text, the same as in the first
            // test.
            EXPECT_STREQ(thrown.what(), "Default TException.");
        } catch (const TApplicationException& thrown) {
            EXPECT_EQ(c.outcome, Missing);
            EXPECT_EQ(thrown.getType(), TApplicationException::MISSING_RESULT);
            // The missing-result text is built from the method name, so "measure" appears in it.
            EXPECT_STREQ(thrown.what(), "measure failed: unknown result");
        }
    }
}

TEST(ThriftBridges, OneWaySendsOfEveryServiceLeaveAsCall) {
    MemoryConnection wire;
    // A temporary client is enough: tell() only writes and never reads a reply.
    BridgeProbeClient(wire.in, wire.out).tell("x");
    auto sent = readMessages(wire.written());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, T_CALL);
    // The first four bytes are the binary protocol's strict version word, whose low byte carries
    // the message type. Here it is 1 (CALL), not ONEWAY.
    EXPECT_EQ(hex(wire.written().substr(0, 4)), "80 01 00 01");
}

// A reply of another type or under another name is consumed and fails the
// call; the bytes after it are left for the next read.
TEST(ThriftBridges, StrayRepliesFailTheCallAtOnce) {
    struct Case {
        std::string replyName;
        apache::thrift::protocol::TMessageType replyType;
        TApplicationException::TApplicationExceptionType failure;
        std::string text;
    };
    // Names are compared case-sensitively ("getappid" fails). A CALL or ONEWAY type where a REPLY
    // is expected fails as an invalid message type, not as a wrong name.
    const std::vector<Case> cases{
        {"getDevice", T_REPLY, TApplicationException::WRONG_METHOD_NAME, "getAppId failed: wrong method name"},
        {"getappid", T_REPLY, TApplicationException::WRONG_METHOD_NAME, "getAppId failed: wrong method name"},
        {"getAppId", T_CALL, TApplicationException::INVALID_MESSAGE_TYPE, "getAppId failed: invalid message type"},
        {"getAppId", apache::thrift::protocol::T_ONEWAY, TApplicationException::INVALID_MESSAGE_TYPE,
         "getAppId failed: invalid message type"},
    };
    // Builds a reply body with a string result in field 0. It is used for both the stray reply and
    // the genuine one, so only the header decides which is accepted.
    auto answer = [](const std::string& text) {
        return [text](TProtocol& p) {
            p.writeFieldBegin("", apache::thrift::protocol::T_STRING, 0);
            p.writeString(text);
            p.writeFieldEnd();
        };
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " / " + c.replyName);
        MemoryConnection wire;
        // The stray reply is queued first and the genuine reply right behind it; the second read
        // below can only succeed if the stray one was consumed whole.
        wire.feed(rawMessage(c.replyName, c.replyType, 0, answer("stray")));
        wire.feed(rawMessage("getAppId", T_REPLY, 0, answer("app:zove.x")));
        RegistrarClient client(wire.in, wire.out);
        std::string result;
        try {
            client.recv_getAppId(result);
            ADD_FAILURE() << "a stray reply was taken as the result: " << result;
        } catch (const TApplicationException& failure) {
            EXPECT_EQ(failure.getType(), c.failure);
            EXPECT_EQ(failure.what(), c.text);
        }
        // The retry must read the genuine reply. If the stray message had been left partly unread,
        // this read would start in the middle of it.
        client.recv_getAppId(result);
        EXPECT_EQ(result, "app:zove.x");
    }

    // The same rule holds for the callback service: a reply named searchComplete fails
    // recv_discoveryComplete, and the input is still drained to zero bytes.
    MemoryConnection wire;
    wire.feed(rawMessage("searchComplete", T_REPLY, 0));
    RegistrarCbClient callbackClient(wire.in, wire.out);
    EXPECT_THROW(callbackClient.recv_discoveryComplete(), TApplicationException);
    EXPECT_EQ(wire.input->available_read(), 0u);
}

// An empty type outside any exception hierarchy, so the generated processors do not catch it, as
// the unguarded expectation below shows.
struct NotAnException {};

TEST(ThriftBridges, GuardedProcessorEndsOnlyTheConnectionOfAFailingHandler) {
    auto registrar = std::make_shared<StubRegistrar>();
    auto callback = std::make_shared<StubRegistrarCb>();
    registrar->fail = [](const std::string&) { throw NotAnException(); };
    callback->fail = [](const std::string&) { throw NotAnException(); };
    auto appId = rawMessage("getAppId", T_CALL, 0, [](TProtocol& p) {
        p.writeFieldBegin("", apache::thrift::protocol::T_STRING, 1);
        p.writeString("zove.x");
        p.writeFieldEnd();
    });
    struct Case {
        const char* name;
        std::shared_ptr<apache::thrift::TProcessor> processor;
        std::string message;
    };
    // One case is a two-way method and one is a one-way method, because the processor handles the
    // two on different paths.
    const std::vector<Case> cases{
        {"two-way handler", std::make_shared<RegistrarProcessor>(registrar), appId},
        {"one-way handler", std::make_shared<RegistrarCbProcessor>(callback), rawMessage("searchComplete", T_CALL, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Run without the guard first, to show the throw escapes process() itself.
        MemoryConnection unguarded;
        unguarded.feed(c.message);
        EXPECT_THROW(c.processor->process(unguarded.in, unguarded.out, nullptr), NotAnException)
            << "without the guard the failure leaves the server's loop";

        MemoryConnection guarded;
        guarded.feed(c.message);
        // The guard turns the escaping throw into a false return, which ends only this connection,
        // and no reply bytes are written.
        auto guard = tidelink::service::guardProcessor(c.processor);
        EXPECT_FALSE(guard->process(guarded.in, guarded.out, nullptr));
        EXPECT_EQ(guarded.written(), "");
    }
}

TEST(ThriftBridges, GuardedProcessorLetsStandardFailuresAndNormalCallsThrough) {
    auto registrar = std::make_shared<StubRegistrar>();
    auto guard = tidelink::service::guardProcessor(std::make_shared<RegistrarProcessor>(registrar));
    // Wrapping an already guarded processor returns the same pointer, so guards never stack.
    EXPECT_EQ(tidelink::service::guardProcessor(guard), guard) << "guarding twice adds nothing";

    std::string call = rawMessage("getAppId", T_CALL, 0, [](TProtocol& p) {
        p.writeFieldBegin("", apache::thrift::protocol::T_STRING, 1);
        p.writeString("zove.x");
        p.writeFieldEnd();
    });
    MemoryConnection truncated;
    // Dropping the last 3 bytes leaves a truncated call. The transport error passes through the
    // guard unchanged instead of becoming a false return.
    truncated.feed(call.substr(0, call.size() - 3));
    EXPECT_THROW(guard->process(truncated.in, truncated.out, nullptr), TTransportException);

    MemoryConnection whole;
    whole.feed(call);
    // A complete call still returns true and writes a normal REPLY through the guard.
    EXPECT_TRUE(guard->process(whole.in, whole.out, nullptr));
    EXPECT_EQ(readMessages(whole.written()).at(0).type, T_REPLY);
}

// Twenty calls of about 250 bytes on one connection whose message limit is
// 1 KiB: each message fits, their sum does not.
TEST(ThriftBridges, LongLivedBufferedConnectionsHaveAMessageBudgetPerMessage) {
    constexpr int kCalls = 20;
    // TConfiguration's first argument is the maximum message size, here 1024 bytes.
    auto configuration = std::make_shared<TConfiguration>(1024);
    // Serves calls until kCalls are done, process() returns false, or the transport throws. The
    // count reached is what separates the two transports.
    auto serve = [&](std::shared_ptr<TTransport> transport) {
        auto in = tidelink::service::makeBinaryProtocol(transport);
        auto out = std::make_shared<TBinaryProtocol>(std::make_shared<TMemoryBuffer>());
        RegistrarProcessor processor(std::make_shared<StubRegistrar>());
        int served = 0;
        try {
            while (served < kCalls && processor.process(in, out, nullptr)) {
                ++served;
            }
        } catch (const TTransportException& failure) {
            // Only a message-size exhaustion is an expected way to stop early; any other transport
            // text fails here.
            EXPECT_STREQ(failure.what(), "MaxMessageSize reached");
        }
        return served;
    };
    // Each call is about 248 bytes: a 20-byte header (4 version, 4 length, 8 for "getAppId", 4
    // seqid), a 3-byte field header, a 4-byte length with 220 bytes of text, and a stop byte.
    // Twenty of them total about 4960 bytes, well over the 1024 limit.
    auto connection = [&] {
        auto peer = std::make_shared<TMemoryBuffer>();
        for (int i = 0; i < kCalls; ++i) {
            std::string bytes = rawMessage("getAppId", T_CALL, 0, [](TProtocol& p) {
                p.writeFieldBegin("", apache::thrift::protocol::T_STRING, 1);
                p.writeString(std::string(220, 's'));
                p.writeFieldEnd();
            });
            peer->write(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
        }
        return peer;
    };

    // With the library's buffered transport, all the calls draw on one budget, so serving stops
    // before twenty.
    EXPECT_LT(serve(std::make_shared<TBufferedTransport>(connection(), 512, configuration)), kCalls)
        << "the library's buffered transport no longer runs out of budget; the bridge may be dropped";
    // The per-message transport gives each message its own 1024-byte budget, so every call of
    // about 248 bytes fits.
    EXPECT_EQ(serve(std::make_shared<tidelink::service::PerMessageBufferedTransport>(connection(), 512, configuration)),
              kCalls);

    tidelink::service::PerMessageBufferedTransportFactory factory(8192);
    auto accepted = connection();
    // The 1 KiB configuration is set on the accepted transport, and the transport the factory
    // makes still serves all twenty calls.
    accepted->setConfiguration(configuration);
    EXPECT_EQ(serve(factory.getTransport(accepted)), kCalls);
}

// A call of a few dozen bytes that announces a huge string or list must be
// refused before anything is allocated for it.
TEST(ThriftBridges, BinaryProtocolsRefuseOversizedAnnouncementsBeforeAllocating) {
    struct Case {
        const char* name;
        std::string method;
        FieldWriter announce;
    };
    // Each case writes only the message header, a field header and a length or element count with
    // no payload, so the announcement is a few dozen bytes.
    const std::vector<Case> cases{
        {"2 GiB string", "getAppId",
         [](TProtocol& p) {
             p.writeFieldBegin("", apache::thrift::protocol::T_STRING, 1);
             // This i32 stands where a string's length prefix goes: 0x7fffffff announces about 2
             // GiB of text.
             p.writeI32(0x7fffffff);
         }},
        {"25 million strings", "cancelSearch",
         [](TProtocol& p) {
             p.writeFieldBegin("", apache::thrift::protocol::T_LIST, 1);
             p.writeListBegin(apache::thrift::protocol::T_STRING, 25'000'000);
         }},
        {"100 million devices", "verifyConnectivity",
         [](TProtocol& p) {
             p.writeFieldBegin("", apache::thrift::protocol::T_LIST, 1);
             p.writeListBegin(apache::thrift::protocol::T_STRUCT, 100'000'000);
         }},
    };
    RegistrarProcessor processor(std::make_shared<StubRegistrar>());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto peer = std::make_shared<TMemoryBuffer>();
        TBinaryProtocol writer(peer);
        writer.writeMessageBegin(c.method, T_CALL, 0);
        writer.writeStructBegin("");
        c.announce(writer);
        // Checks that the announcement itself stays at or under 40 bytes, so any large allocation
        // could only come from trusting the announced size.
        EXPECT_LE(peer->available_read(), 40u);

        // The reading side uses the limited protocol made by makeBinaryProtocol. The writer above
        // used a plain TBinaryProtocol, which lets the oversized count be written at all.
        auto in = tidelink::service::makeBinaryProtocol(peer);
        auto out = std::make_shared<TBinaryProtocol>(std::make_shared<TMemoryBuffer>());
        // The largest allocation seen is reset just before the read, so the check below measures
        // only what processing this call allocated.
        resetLargestAllocation();
        try {
            processor.process(in, out, nullptr);
            ADD_FAILURE() << "the call was read";
        } catch (const TProtocolException& failure) {
            // The refusal must be a SIZE_LIMIT protocol error, not an allocation failure or a read
            // past the end of the data.
            EXPECT_EQ(failure.getType(), TProtocolException::SIZE_LIMIT);
        }
        // The largest allocation stays under 1 MiB, far below the 2 GiB or tens of millions of
        // elements announced.
        EXPECT_LT(largestAllocation(), 1024u * 1024u);
    }

    // The factory makes the same protocol.
    tidelink::service::LimitedBinaryProtocolFactory factory(tidelink::service::ProtocolLimits{8, 2});
    // The nine-byte string "nine byte" exceeds what limits {8, 2} allow, so reading it through a
    // factory-made protocol throws.
    auto peer = std::make_shared<TMemoryBuffer>();
    TBinaryProtocol(peer).writeString(std::string("nine byte"));
    std::string text;
    EXPECT_THROW(factory.getProtocol(peer)->readString(text), TProtocolException);
}

} // namespace
} // namespace services_test
