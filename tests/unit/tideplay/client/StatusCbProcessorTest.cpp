// The status-callback processor on raw bytes: what reaches the handler,
// what is written back, and whether the connection goes on.

#include "interfaces/player/SimplePlayerStatusCb.h"
#include "support/RawMessages.h"

#include <gtest/gtest.h>

#include <thrift/TApplicationException.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using apache::thrift::TApplicationException;
using apache::thrift::protocol::T_CALL;
using apache::thrift::protocol::T_EXCEPTION;
using apache::thrift::protocol::T_ONEWAY;
using apache::thrift::protocol::T_REPLY;
using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::protocol::TMessageType;
using apache::thrift::protocol::TProtocol;
using apache::thrift::transport::TMemoryBuffer;
using orbelletest::binaryBytes;

// Records each call as "uuid state/condition [mute] [volume] @position", for example "tv-1 3/1
// @4321", and throws after recording when the uuid is "throws", so the tests see the call even
// when the handler fails.
class RecordingHandler : public SimplePlayerStatusCbIf {
public:
    void onStatusChanged(const std::string& deviceUuid, const SimplePlayerStatus& status,
                         const int64_t position) override {
        // The mute and volume words appear only when their __isset flags are raised, so a status
        // with neither reads as just the state and condition.
        std::string text = deviceUuid + " " + std::to_string(status.state) + "/" + std::to_string(status.condition) +
                           (status.__isset.mute ? " mute" : "") + (status.__isset.volume ? " volume" : "") + " @" +
                           std::to_string(position);
        seen.push_back(text);
        if (deviceUuid == "throws") {
            throw std::runtime_error("listener failed");
        }
    }
    std::vector<std::string> seen;
};

using Writer = std::function<void(TProtocol&)>;

// Frames one message as generated code does: a header, an args struct whose fields come from the
// writer, the stop marker and the closing calls; an empty writer yields an args struct with no
// fields.
void writeMessage(TProtocol& out, const std::string& name, TMessageType type, int32_t seqid, const Writer& args) {
    out.writeMessageBegin(name, type, seqid);
    out.writeStructBegin("args");
    args(out);
    out.writeFieldStop();
    out.writeStructEnd();
    out.writeMessageEnd();
}

// Writes deviceUuid as field 1, a status struct with state 3 and condition 1 as field 2, and
// optionally position 4321 as field 3; withJunk adds a map under the unused id 7 before them and a
// string under id 9 inside the status, both of which a reader must skip.
Writer statusArgs(const std::string& uuid, bool withPosition, bool withJunk = false) {
    return [=](TProtocol& out) {
        if (withJunk) {
            out.writeFieldBegin("junk", apache::thrift::protocol::T_MAP, 7);
            out.writeMapBegin(apache::thrift::protocol::T_STRING, apache::thrift::protocol::T_I64, 1);
            out.writeString("k");
            out.writeI64(1);
            out.writeMapEnd();
            out.writeFieldEnd();
        }
        out.writeFieldBegin("deviceUuid", apache::thrift::protocol::T_STRING, 1);
        out.writeString(uuid);
        out.writeFieldEnd();
        out.writeFieldBegin("status", apache::thrift::protocol::T_STRUCT, 2);
        out.writeStructBegin("SimplePlayerStatus");
        out.writeFieldBegin("state", apache::thrift::protocol::T_I32, 1);
        out.writeI32(3);
        out.writeFieldEnd();
        if (withJunk) {
            out.writeFieldBegin("junk", apache::thrift::protocol::T_STRING, 9);
            out.writeString("x");
            out.writeFieldEnd();
        }
        out.writeFieldBegin("condition", apache::thrift::protocol::T_I32, 2);
        out.writeI32(1);
        out.writeFieldEnd();
        out.writeFieldStop();
        out.writeStructEnd();
        out.writeFieldEnd();
        if (withPosition) {
            out.writeFieldBegin("position", apache::thrift::protocol::T_I64, 3);
            out.writeI64(4321);
            out.writeFieldEnd();
        }
    };
}

// One connection's bytes through the processor, message by message, as a
// server would: it stops at the first message the processor refuses.
struct Served {
    // One entry per process call, true where the processor let the connection go on.
    std::vector<bool> results;
    // All bytes the processor wrote back across every message, empty when nothing was answered.
    std::string written;
};

Served serve(SimplePlayerStatusCbProcessor& processor, const std::string& input, int messages) {
    // With COPY the memory buffer reads from its own copy of input rather than from the string's
    // storage.
    auto in = std::make_shared<TMemoryBuffer>(reinterpret_cast<uint8_t*>(const_cast<char*>(input.data())),
                                              static_cast<uint32_t>(input.size()), TMemoryBuffer::COPY);
    auto out = std::make_shared<TMemoryBuffer>();
    // The same protocols are used for every iteration, so each process call starts where the
    // previous message ended.
    auto inProtocol = std::make_shared<TBinaryProtocol>(in);
    auto outProtocol = std::make_shared<TBinaryProtocol>(out);
    Served served;
    for (int i = 0; i < messages; ++i) {
        const bool goOn = processor.process(inProtocol, outProtocol, nullptr);
        served.results.push_back(goOn);
        // Stopping at the first refusal mirrors a server dropping the connection, so later
        // messages are never read and results can be shorter than messages.
        if (!goOn) {
            break;
        }
    }
    served.written = out->getBufferAsString();
    return served;
}

// Rows cover both types a status update may arrive as, a missing position, unknown fields, no
// arguments at all and a throwing handler; in each, both messages are handled and nothing is
// written back.
TEST(StatusCbProcessorTest, StatusCallsReachTheHandlerAndAreNeverAnswered) {
    const struct {
        const char* what;
        TMessageType type;
        Writer args;
        std::string expected;
    } cases[] = {
        {"one-way", T_ONEWAY, statusArgs("tv-1", true), "tv-1 3/1 @4321"},
        {"sent as a call", T_CALL, statusArgs("tv-1", true), "tv-1 3/1 @4321"},
        {"without a position", T_CALL, statusArgs("tv-2", false), "tv-2 3/1 @0"},
        {"unknown fields anywhere", T_ONEWAY, statusArgs("tv-3", true, true), "tv-3 3/1 @4321"},
        {"empty arguments", T_CALL, [](TProtocol&) {}, " 0/0 @0"},
        {"a handler that throws", T_CALL, statusArgs("throws", true), "throws 3/1 @4321"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto handler = std::make_shared<RecordingHandler>();
        SimplePlayerStatusCbProcessor processor(handler);
        // Two in a row: the connection goes on after each.
        const std::string input = binaryBytes([&c](TProtocol& out) {
            writeMessage(out, "onStatusChanged", c.type, 5, c.args);
            writeMessage(out, "onStatusChanged", c.type, 6, c.args);
        });
        const Served served = serve(processor, input, 2);
        EXPECT_EQ((std::vector<bool>{true, true}), served.results);
        // For empty arguments the uuid is empty, so the expected text starts with a space, and the
        // missing status and position read as 0/0 and @0.
        EXPECT_EQ((std::vector<std::string>{c.expected, c.expected}), handler->seen);
        // Even for T_CALL and a throwing handler no reply or exception is written.
        EXPECT_TRUE(served.written.empty());
    }
}

// The name differs from the real method by one letter, and its arguments carry unknown fields that
// must still be skipped for the next message to start at the right byte.
TEST(StatusCbProcessorTest, AnUnknownNameIsAnsweredAndTheConnectionStaysUsable) {
    auto handler = std::make_shared<RecordingHandler>();
    SimplePlayerStatusCbProcessor processor(handler);
    const std::string input = binaryBytes([](TProtocol& out) {
        writeMessage(out, "onStatusChange", T_CALL, 41, statusArgs("tv-1", true, true));
        writeMessage(out, "onStatusChanged", T_ONEWAY, 42, statusArgs("tv-1", true));
    });
    const Served served = serve(processor, input, 2);
    // Both process calls return true: the unknown name is answered yet the connection continues,
    // and the following one-way call reaches the handler.
    EXPECT_EQ((std::vector<bool>{true, true}), served.results);
    EXPECT_EQ((std::vector<std::string>{"tv-1 3/1 @4321"}), handler->seen);

    // The written bytes are read back through a second memory buffer so the reply can be decoded
    // part by part.
    auto written = std::make_shared<TMemoryBuffer>(
        reinterpret_cast<uint8_t*>(const_cast<char*>(served.written.data())),
        static_cast<uint32_t>(served.written.size()), TMemoryBuffer::COPY);
    TBinaryProtocol reply(written);
    std::string name;
    TMessageType type;
    int32_t seqid = 0;
    reply.readMessageBegin(name, type, seqid);
    EXPECT_EQ("onStatusChange", name);
    EXPECT_EQ(T_EXCEPTION, type);
    // The exception echoes the name and seqid 41 of the offending call so the caller can match it.
    EXPECT_EQ(41, seqid);
    TApplicationException error;
    error.read(&reply);
    reply.readMessageEnd();
    EXPECT_EQ(TApplicationException::UNKNOWN_METHOD, error.getType());
    EXPECT_STREQ("Invalid method name: 'onStatusChange'", error.what());
    // Nothing left after one exception means the one-way call that followed wrote nothing.
    EXPECT_EQ(0u, written->available_read());
}

// T_REPLY and T_EXCEPTION are refused without calling the handler or writing anything, and the
// second process call is never made.
TEST(StatusCbProcessorTest, AMessageOfAnotherTypeEndsTheConnection) {
    for (TMessageType type : {T_REPLY, T_EXCEPTION}) {
        SCOPED_TRACE(type);
        auto handler = std::make_shared<RecordingHandler>();
        SimplePlayerStatusCbProcessor processor(handler);
        const std::string input = binaryBytes([type](TProtocol& out) {
            writeMessage(out, "onStatusChanged", type, 1, statusArgs("tv-1", true));
        });
        const Served served = serve(processor, input, 2);
        // A single false entry shows serve stopped after the first message even though two were
        // allowed.
        EXPECT_EQ((std::vector<bool>{false}), served.results);
        EXPECT_TRUE(handler->seen.empty());
        EXPECT_TRUE(served.written.empty());
    }
}

} // namespace
