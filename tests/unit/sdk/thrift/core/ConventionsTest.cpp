// The call, reply and dispatch conventions every generated service follows,
// driven with raw messages over a connection held in memory.

#include "MemoryWire.h"
#include "StubHandlers.h"

#include "sdk/cpp/base/Exception.h"

#include <gtest/gtest.h>
#include <thrift/TOutput.h>
#include <thrift/protocol/TBinaryProtocol.h>

#include <stdexcept>

namespace services_test {
namespace {

using apache::thrift::TApplicationException;
using apache::thrift::protocol::T_CALL;
using apache::thrift::protocol::T_EXCEPTION;
using apache::thrift::protocol::T_ONEWAY;
using apache::thrift::protocol::T_REPLY;
using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::protocol::TProtocol;
using apache::thrift::protocol::TType;
using apache::thrift::transport::TMemoryBuffer;
using tidelink::base::InternalException;
using namespace tidelink::service;

// These helpers each write one field with the caller's id and a fixed type. The id and type are
// chosen apart from the method's declaration, so tests can send unknown ids or mismatched types.
void fieldString(TProtocol& p, int16_t id, const std::string& value) {
    p.writeFieldBegin("", apache::thrift::protocol::T_STRING, id);
    p.writeString(value);
    p.writeFieldEnd();
}
void fieldI32(TProtocol& p, int16_t id, int32_t value) {
    p.writeFieldBegin("", apache::thrift::protocol::T_I32, id);
    p.writeI32(value);
    p.writeFieldEnd();
}
void fieldI16(TProtocol& p, int16_t id, int16_t value) {
    p.writeFieldBegin("", apache::thrift::protocol::T_I16, id);
    p.writeI16(value);
    p.writeFieldEnd();
}
// Record only needs a write(TProtocol*) member, which every generated struct has.
template <class Record>
void fieldStruct(TProtocol& p, int16_t id, const Record& record) {
    p.writeFieldBegin("", apache::thrift::protocol::T_STRUCT, id);
    record.write(&p);
    p.writeFieldEnd();
}

// By default this makes a well-formed getAppId call. Changing the type or name produces the
// invalid and unknown messages used below.
std::string getAppIdCall(int32_t seqid, apache::thrift::protocol::TMessageType type = T_CALL,
                         const std::string& name = "getAppId") {
    return rawMessage(name, type, seqid, [](TProtocol& p) { fieldString(p, 1, "zove.x"); });
}

// The library reports invalid message types through its global output.
std::string capturedOutput;
void captureOutput(const char* text) { capturedOutput += text; }

// Each test gets fresh stubs. The processors hold the same handler pointers the test reads, so
// lines() shows what the processors dispatched.
class StubConventions : public ::testing::Test {
protected:
    std::shared_ptr<StubRegistrar> registrar = std::make_shared<StubRegistrar>();
    std::shared_ptr<StubRegistrarCb> callback = std::make_shared<StubRegistrarCb>();
    RegistrarProcessor registrarProcessor{registrar};
    RegistrarCbProcessor callbackProcessor{callback};
    MemoryConnection connection;
};

TEST_F(StubConventions, UnknownMethodIsAnsweredUnderItsNameAndTheNextCallIsServed) {
    // The lowercased name is unknown because names match case-sensitively. Both calls share seqid
    // 7, and the reply echoes it.
    connection.feed(getAppIdCall(7, T_CALL, "getappid") + getAppIdCall(7));

    // An unknown method still returns true, so the connection stays open and the second call is
    // read and served.
    EXPECT_TRUE(registrarProcessor.process(connection.in, connection.out, nullptr));
    EXPECT_TRUE(registrarProcessor.process(connection.in, connection.out, nullptr));

    auto replies = readMessages(connection.written());
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].name, "getappid");
    EXPECT_EQ(replies[0].type, T_EXCEPTION);
    EXPECT_EQ(replies[0].seqid, 7);
    ASSERT_TRUE(replies[0].failure);
    EXPECT_EQ(replies[0].failure->getType(), TApplicationException::UNKNOWN_METHOD);
    EXPECT_STREQ(replies[0].failure->what(), "Invalid method name: 'getappid'");
    EXPECT_EQ(replies[1].name, "getAppId");
    EXPECT_EQ(replies[1].type, T_REPLY);
    EXPECT_EQ(replies[1].seqid, 7);
    // A successful reply carries exactly one field: id 0, typed as a string.
    EXPECT_EQ(replies[1].fields, (std::vector<std::pair<int16_t, int>>{{0, apache::thrift::protocol::T_STRING}}));
    EXPECT_EQ(registrar->lines(), std::vector<std::string>{"getAppId:zove.x"});
}

TEST_F(StubConventions, ReplyOrExceptionSentToAProcessorEndsTheConnectionWithNothingWritten) {
    // The library's global output is redirected so its text can be checked. It is restored below
    // so later tests keep the standard output.
    apache::thrift::GlobalOutput.setOutputFunction(captureOutput);
    for (auto type : {T_REPLY, T_EXCEPTION}) {
        SCOPED_TRACE(type);
        capturedOutput.clear();
        MemoryConnection fresh;
        // A valid call is queued behind the bad message, but it is never served: process() returns
        // false and the connection would end there.
        fresh.feed(getAppIdCall(0, type) + getAppIdCall(0));
        EXPECT_FALSE(registrarProcessor.process(fresh.in, fresh.out, nullptr));
        EXPECT_EQ(fresh.written(), "");
        // The text carries the numeric type. For example T_REPLY, which is 2, gives "received
        // invalid message type 2 from client".
        EXPECT_EQ(capturedOutput, "received invalid message type " + std::to_string(type) + " from client");
    }
    apache::thrift::GlobalOutput.setOutputFunction(apache::thrift::TOutput::errorTimeWrapper);
    // Neither bad message reached the handler, and neither did the call queued behind it.
    EXPECT_TRUE(registrar->lines().empty());
}

TEST_F(StubConventions, OnewayMessagesAreServedLikeCalls) {
    // A two-way method named in a ONEWAY message is still answered.
    connection.feed(getAppIdCall(7, T_ONEWAY));
    EXPECT_TRUE(registrarProcessor.process(connection.in, connection.out, nullptr));
    auto replies = readMessages(connection.written());
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].type, T_REPLY);
    EXPECT_EQ(replies[0].seqid, 7);

    // A one-way method reaches its handler whichever of the two types carries it.
    MemoryConnection oneways;
    for (auto type : {T_ONEWAY, T_CALL}) {
        oneways.feed(rawMessage("serviceRemoved", type, 0, [](TProtocol& p) {
            fieldStruct(p, 1, stubDevice("dev-1"));
            fieldStruct(p, 2, stubDescription("zove.tp"));
            fieldString(p, 3, "mDNS");
        }));
        // Both message types return true and write nothing, because a one-way method never
        // answers.
        EXPECT_TRUE(callbackProcessor.process(oneways.in, oneways.out, nullptr));
    }
    EXPECT_EQ(oneways.written(), "");
    EXPECT_EQ(callback->lines(), (std::vector<std::string>{"serviceRemoved:dev-1:zove.tp:mDNS",
                                                           "serviceRemoved:dev-1:zove.tp:mDNS"}));
}

TEST_F(StubConventions, HandlerFailuresReachTheCallerAsUnknownApplicationExceptions) {
    // Each case pairs a thrown exception with the text the client sees. An
    // AuthenticationException's text gains its type name as a prefix, while the others pass
    // through as they are.
    struct Case {
        std::function<void()> raise;
        std::string text;
    };
    const std::vector<Case> cases{
        {[] { throw std::runtime_error("boom"); }, "boom"},
        {[] { throw InternalException("unexpected data"); }, "unexpected data"},
        {[] { throw AuthenticationException("Not authorized at requested level"); },
         "AuthenticationException: Not authorized at requested level"},
        {[] { throw apache::thrift::TException("library failure"); }, "library failure"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        MemoryConnection wire;
        // The hook captures c by reference. That is safe only because it is replaced on the next
        // iteration and cleared before the loop's cases go out of scope.
        registrar->fail = [&](const std::string&) { c.raise(); };
        wire.feed(getAppIdCall(7));
        // A failing handler still returns true: the failure becomes a T_EXCEPTION reply, not the
        // end of the connection.
        EXPECT_TRUE(registrarProcessor.process(wire.in, wire.out, nullptr));

        auto replies = readMessages(wire.written());
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].name, "getAppId");
        EXPECT_EQ(replies[0].type, T_EXCEPTION);
        EXPECT_EQ(replies[0].seqid, 7);

        // The client accepts the reply whatever its sequence id, and throws.
        RegistrarClient client(std::make_shared<TBinaryProtocol>(wire.output), wire.in);
        std::string result;
        try {
            client.recv_getAppId(result);
            ADD_FAILURE() << "no exception";
        } catch (const TApplicationException& failure) {
            EXPECT_EQ(failure.getType(), TApplicationException::UNKNOWN);
            EXPECT_EQ(failure.what(), c.text);
        }
    }
    // The connection goes on.
    registrar->fail = nullptr;
    // The fixture's own connection has not been used yet in this test, so the reply read here
    // comes only from this call.
    connection.feed(getAppIdCall(0));
    EXPECT_TRUE(registrarProcessor.process(connection.in, connection.out, nullptr));
    EXPECT_EQ(readMessages(connection.written()).at(0).type, T_REPLY);
}

TEST_F(StubConventions, FailingOneWayHandlerWritesNothingAndTheNextMessageIsServed) {
    // The hook receives the method name, so only the two-way discoveryComplete is let through.
    callback->fail = [](const std::string& method) {
        if (method != "discoveryComplete") {
            throw std::runtime_error("listener gone");
        }
    };
    // serviceAdded and searchComplete are one-way and both fail in the handler. discoveryComplete
    // uses seqid 5 so its reply can be told apart.
    connection.feed(rawMessage("serviceAdded", T_CALL, 0, [](TProtocol& p) { fieldString(p, 3, "mDNS"); }) +
                    rawMessage("searchComplete", T_CALL, 0, [](TProtocol& p) { fieldString(p, 1, "mDNS"); }) +
                    rawMessage("discoveryComplete", T_CALL, 5, [](TProtocol& p) { fieldString(p, 1, "mDNS"); }));
    // All three messages return true, so a failing one-way handler does not end the connection
    // either.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(callbackProcessor.process(connection.in, connection.out, nullptr));
    }
    auto replies = readMessages(connection.written());
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].name, "discoveryComplete");
    EXPECT_EQ(replies[0].type, T_REPLY);
    EXPECT_EQ(replies[0].seqid, 5);
    // discoveryComplete has no result, so its reply has no fields, not even field 0.
    EXPECT_TRUE(replies[0].fields.empty());
    // Only discoveryComplete is logged, because the other two threw in the fail hook.
    EXPECT_EQ(callback->lines(), std::vector<std::string>{"discoveryComplete:mDNS"});
}

// Arguments are matched by id and type only; what a call leaves out reaches
// the handler as its new value.
TEST_F(StubConventions, MissingUnknownAndWrongTypeArgumentsReachTheHandlerAsNewValues) {
    auto authd = std::make_shared<StubAuthDaemonInternal>();
    auto devmgr = std::make_shared<StubDeviceManager>();
    AuthDaemonInternalProcessor authdProcessor(authd);
    DeviceManagerProcessor devmgrProcessor(devmgr);
    // Each case names a processor, the log of its handler, a raw call, and the single line that
    // handler should record.
    struct Case {
        apache::thrift::TProcessor* processor;
        CallLog* log;
        std::string call;
        std::string seen;
    };
    auto call = [](const std::string& name, FieldWriter fields) { return rawMessage(name, T_CALL, 0, fields); };
    // In the expected lines, a missing string shows as empty, a missing number as 0, and a missing
    // bool as false, following the handler's argument order.
    const std::vector<Case> cases{
        {&registrarProcessor, registrar.get(),
         call("registerCallback",
              [](TProtocol& p) {
                  fieldString(p, 1, "cb.");
                  fieldString(p, 2, "unx");
                  fieldI32(p, 3, 3);
                  fieldI16(p, 4, 2);
                  fieldI32(p, 5, 1);
              }),
         "registerCallback:cb.:unx:3:2:1"},
        {&registrarProcessor, registrar.get(),
         call("registerCallback",
              [](TProtocol& p) {
                  // Field 4 is sent with the wrong type and field 9 is an unknown id; both are
                  // skipped. Only field 5 arrives, giving "registerCallback:::0:0:1".
                  fieldI32(p, 4, 9); // version is i16: an i32 is skipped
                  fieldString(p, 9, "unknown id");
                  fieldI32(p, 5, 1);
              }),
         "registerCallback:::0:0:1"},
        {&registrarProcessor, registrar.get(),
         call("searchAll", [](TProtocol& p) { fieldStruct(p, 1, stubDescription("zove.tp")); }),
         "searchAll:zove.tp::false"},
        {&registrarProcessor, registrar.get(),
         call("registerService", [](TProtocol& p) { fieldStruct(p, 1, stubDescription("zove.tp")); }),
         "registerService:zove.tp:"},
        {&registrarProcessor, registrar.get(),
         call("getLocalRegisteredServices", [](TProtocol& p) { fieldString(p, 1, "unexpected"); }),
         "getLocalRegisteredServices"},
        {&callbackProcessor, callback.get(),
         call("serviceAdded",
              [](TProtocol& p) {
                  fieldStruct(p, 1, stubDevice("dev-1"));
                  // Because the type does not match, the i32 under id 3 is skipped, and explorerId
                  // reaches the handler empty.
                  fieldI32(p, 3, 7); // explorerId is a string
              }),
         "serviceAdded:dev-1::"},
        {&authdProcessor, authd.get(),
         call("getToken",
              [](TProtocol& p) {
                  fieldStruct(p, 1, stubDescription("zove.tp"));
                  fieldStruct(p, 2, stubDevice("dev-1"));
                  fieldString(p, 3, "no such field"); // skipped whatever its type
              }),
         "getToken:zove.tp:dev-1:false"},
        {&authdProcessor, authd.get(),
         call("getToken",
              [](TProtocol& p) {
                  // Field 3 is not a getToken argument, so the device is skipped. Fields 1 and 2
                  // are missing and arrive empty, while the bool in field 4 arrives as true.
                  fieldStruct(p, 3, stubDevice("dev-2"));
                  p.writeFieldBegin("", apache::thrift::protocol::T_BOOL, 4);
                  p.writeBool(true);
                  p.writeFieldEnd();
              }),
         "getToken:::true"},
        {&authdProcessor, authd.get(),
         call("checkToken",
              [](TProtocol& p) {
                  fieldString(p, 2, "zove.tp");
                  fieldString(p, 3, "dev-1");
              }),
         "checkToken::0:zove.tp:dev-1:0"},
        {&devmgrProcessor, devmgr.get(), call("getCurrentUserInfo", {}), "getCurrentUserInfo:false"},
        {&devmgrProcessor, devmgr.get(),
         call("registerUserListener",
              [](TProtocol& p) {
                  // The listener struct's own missing bool arrives as false, so nested records
                  // also start from their new state.
                  DeviceCallback listener;
                  listener.device = stubDevice("dev-1");
                  fieldStruct(p, 1, listener);
              }),
         "registerUserListener:dev-1:false"},
        {&devmgrProcessor, devmgr.get(),
         call("remoteServicesFound",
              [](TProtocol& p) {
                  // A list with zero elements is read as an empty list, which the stub logs as a
                  // count of 0.
                  p.writeFieldBegin("", apache::thrift::protocol::T_LIST, 2);
                  p.writeListBegin(apache::thrift::protocol::T_STRUCT, 0);
                  p.writeListEnd();
                  p.writeFieldEnd();
              }),
         "remoteServicesFound::0:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seen);
        MemoryConnection wire;
        wire.feed(c.call);
        EXPECT_TRUE(c.processor->process(wire.in, wire.out, nullptr));
        ASSERT_FALSE(c.log->lines().empty());
        EXPECT_EQ(c.log->lines().back(), c.seen);
        // Skipped and unknown fields are still read past. Nothing is left on the input that could
        // be mistaken for the start of the next message.
        EXPECT_EQ(wire.input->available_read(), 0u) << "the whole call is consumed";
    }
}

// A handler that leaves its result alone still answers with field 0, the
// result in its new state; the client reads it into the caller's object.
TEST_F(StubConventions, UntouchedResultsAreAnsweredInTheirNewState) {
    // Two crossed buffers: the client writes into toProcessor, which the server reads, and the
    // server writes into fromProcessor, which the client reads. All three clients below share
    // these protocols, so each exchange must be read in full before the next one.
    auto toProcessor = std::make_shared<TMemoryBuffer>();
    auto fromProcessor = std::make_shared<TMemoryBuffer>();
    auto clientIn = std::make_shared<TBinaryProtocol>(fromProcessor);
    auto clientOut = std::make_shared<TBinaryProtocol>(toProcessor);
    auto serverIn = std::make_shared<TBinaryProtocol>(toProcessor);
    auto serverOut = std::make_shared<TBinaryProtocol>(fromProcessor);

    // RegistrarNull's handler leaves its result untouched, so the reply carries a default Device.
    RegistrarProcessor nullRegistrar(std::make_shared<RegistrarNull>());
    RegistrarClient registrarClient(clientIn, clientOut);
    Device device;
    device.friendlyName = "stale";
    registrarClient.send_getDevice("dev-1");
    ASSERT_TRUE(nullRegistrar.process(serverIn, serverOut, nullptr));
    registrarClient.recv_getDevice(device);
    // Matching Device() shows that the reply overwrote the stale friendlyName with the default
    // value.
    EXPECT_EQ(device, Device());

    AuthDaemonInternalProcessor nullAuthd(std::make_shared<AuthDaemonInternalNull>());
    AuthDaemonInternalClient authdClient(clientIn, clientOut);
    AuthToken token;
    token.__set_verifiedData("stale");
    // The empty braces build default-valued records for the two record arguments.
    authdClient.send_getToken({}, {}, false);
    ASSERT_TRUE(nullAuthd.process(serverIn, serverOut, nullptr));
    authdClient.recv_getToken(token);
    EXPECT_EQ(token.hashedSecret, "");
    EXPECT_EQ(token.nonce, 0);
    // Reading does not reset a record: a field the reply lacks keeps its value.
    EXPECT_TRUE(token.__isset.verifiedData);

    // A stale entry is seeded to show that the map is cleared, not merged into.
    std::map<std::string, int32_t> auths{{"stale", 1}};
    authdClient.send_getCurrentAuths();
    ASSERT_TRUE(nullAuthd.process(serverIn, serverOut, nullptr));
    authdClient.recv_getCurrentAuths(auths);
    EXPECT_TRUE(auths.empty()) << "a map result is emptied before it is read";

    authdClient.send_revokeToken("dev-1");
    ASSERT_TRUE(nullAuthd.process(serverIn, serverOut, nullptr));
    // An untouched bool result is sent and read back as false.
    EXPECT_FALSE(authdClient.recv_revokeToken());

    DeviceManagerProcessor nullDevmgr(std::make_shared<DeviceManagerNull>());
    DeviceManagerClient devmgrClient(clientIn, clientOut);
    Description description = stubDescription("stale");
    devmgrClient.send_getLocalService("zove.none");
    ASSERT_TRUE(nullDevmgr.process(serverIn, serverOut, nullptr));
    devmgrClient.recv_getLocalService(description);
    EXPECT_EQ(description.sid, "");
    EXPECT_EQ(description.accessLevel, 0);
    // Every reply was consumed, so the shared protocols end in step for any later exchange.
    EXPECT_EQ(fromProcessor->available_read(), 0u);
}

TEST_F(StubConventions, ReceiveHalvesOfMethodsWithoutResultSkipWhateverTheReplyHolds) {
    MemoryConnection wire;
    // A void method's receive half skips the unexpected field 0 and field 4. It does not check
    // seqid 3 either.
    wire.feed(rawMessage("discoveryComplete", T_REPLY, 3, [](TProtocol& p) {
        fieldString(p, 0, "unexpected");
        fieldStruct(p, 4, stubDevice("dev-1"));
    }));
    wire.feed(rawMessage("deregisterService", T_REPLY, 0, [](TProtocol& p) { fieldI32(p, 1, 1); }));
    RegistrarCbClient callbackClient(wire.in, wire.out);
    EXPECT_NO_THROW(callbackClient.recv_discoveryComplete());
    // A second client reads from the same input right after the first. This works only if the
    // first reply was consumed to its last byte.
    RegistrarClient registrarClient(wire.in, wire.out);
    EXPECT_NO_THROW(registrarClient.recv_deregisterService());
    EXPECT_EQ(wire.input->available_read(), 0u);
}

TEST_F(StubConventions, OneWayCallsLeaveAsCallMessagesAndReadNothing) {
    MemoryConnection wire;
    // A pending call is queued on the input. One-way sends must leave it untouched, since they
    // read no reply.
    const std::string pending = getAppIdCall(0);
    wire.feed(pending);
    RegistrarCbClient client(wire.in, wire.out);

    client.searchComplete("mDNS");
    // 38 bytes in all: 4 for the version word with type CALL, 4 for the name length, 14 for the
    // name, 4 for seqid 0, 3 for a string field header with id 1, 4 for the string length, 4 for
    // "mDNS", and 1 stop byte.
    EXPECT_EQ(hex(wire.written()), hex(std::string("\x80\x01\x00\x01"
                                                   "\x00\x00\x00\x0e"
                                                   "searchComplete"
                                                   "\x00\x00\x00\x00"
                                                   "\x0b\x00\x01"
                                                   "\x00\x00\x00\x04"
                                                   "mDNS"
                                                   "\x00",
                                                   4 + 4 + 14 + 4 + 3 + 4 + 4 + 1)));
    // The first message is cleared so that the loop below sees only the two messages that follow.
    wire.clearWritten();
    client.serviceAdded(stubDevice("dev-1"), stubDescription("zove.tp"), "mDNS");
    client.serviceRemoved(stubDevice("dev-1"), stubDescription("zove.tp"), "mDNS");
    for (const auto& message : readMessages(wire.written())) {
        EXPECT_EQ(message.type, T_CALL);
        EXPECT_EQ(message.seqid, 0);
        EXPECT_EQ(message.fields, (std::vector<std::pair<int16_t, int>>{{1, apache::thrift::protocol::T_STRUCT},
                                                                        {2, apache::thrift::protocol::T_STRUCT},
                                                                        {3, apache::thrift::protocol::T_STRING}}));
    }
    // The pending call is still all there, so none of the one-way calls read anything.
    EXPECT_EQ(wire.input->available_read(), pending.size());
}

} // namespace
} // namespace services_test
