// The generated player client against a scripted peer on loopback
// (support/ScriptedPeer.h): the peer reads one request and answers with
// bytes a test writes field by field, then holds the connection until the
// client closes it.

#include "interfaces/player/SimplePlayer.h"
#include "support/ScriptedPeer.h"
#include "support/SigpipeIgnored.h"
#include "support/Watchdog.h"

#include <gtest/gtest.h>

#include <thrift/TApplicationException.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TSocket.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

using apache::thrift::TApplicationException;
using apache::thrift::protocol::T_CALL;
using apache::thrift::protocol::T_EXCEPTION;
using apache::thrift::protocol::T_REPLY;
using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::protocol::TMessageType;
using apache::thrift::protocol::TProtocol;
using apache::thrift::protocol::TType;
using apache::thrift::transport::TMemoryBuffer;
using apache::thrift::transport::TSocket;
using apache::thrift::transport::TTransport;

using orbelletest::ScriptedPeer;
using Writer = orbelletest::ReplyWriter;
using Request = ScriptedPeer::Request;

using orbelletest::emptyResult;
using orbelletest::replyBytes;
using orbelletest::resultRecord;
using orbelletest::unknownFields;

// Writes field 1 as a player exception struct holding an i32 code and a string message.
void playerException(TProtocol& out, int32_t code, const std::string& message) {
    out.writeFieldBegin("exc", apache::thrift::protocol::T_STRUCT, 1);
    out.writeStructBegin("SimplePlayerException");
    out.writeFieldBegin("code", apache::thrift::protocol::T_I32, 1);
    out.writeI32(code);
    out.writeFieldEnd();
    out.writeFieldBegin("message", apache::thrift::protocol::T_STRING, 2);
    out.writeString(message);
    out.writeFieldEnd();
    out.writeFieldStop();
    out.writeStructEnd();
    out.writeFieldEnd();
}

// Connects straight to the peer over a plain socket and binary protocol. The 10000 ms receive
// timeout makes a client that waits for bytes the peer never sends fail rather than hang.
std::unique_ptr<SimplePlayerClient> clientOf(const ScriptedPeer& peer) {
    auto socket = std::make_shared<TSocket>("127.0.0.1", peer.port);
    socket->setRecvTimeout(10000);
    socket->open();
    return std::make_unique<SimplePlayerClient>(std::make_shared<TBinaryProtocol>(socket));
}

// Runs the method and describes its outcome: the value, or the exception's
// kind, type or code, and text.
using Call = std::function<std::string(SimplePlayerClient&)>;

// The generated and application exceptions both derive from std::exception, so the general catch
// must come last or it would take them first. Example: a player exception with code 1 and "not
// now" gives "player 1 not now | Default TException.".
std::string outcome(SimplePlayerClient& client, const Call& call) {
    try {
        return "ok " + call(client);
    } catch (const SimplePlayerException& e) {
        return "player " + std::to_string(e.code) + " " + e.message + " | " + e.what();
    } catch (const TApplicationException& e) {
        return "app " + std::to_string(e.getType()) + " " + e.what();
    } catch (const std::exception& e) {
        return std::string("other ") + e.what();
    }
}

// The classic locale makes 0.5 print as "0.5" whatever the process's global locale is.
std::string text(double value) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

// Built once and never destroyed. Void methods return an empty string, so their success prints as
// "ok ".
const std::map<std::string, Call>& calls() {
    static const auto* table = new std::map<std::string, Call>{
        {"getVolume", [](SimplePlayerClient& c) { return text(c.getVolume()); }},
        {"isMute", [](SimplePlayerClient& c) { return std::to_string(c.isMute()); }},
        {"getPosition", [](SimplePlayerClient& c) { return std::to_string(c.getPosition()); }},
        {"getDuration", [](SimplePlayerClient& c) { return std::to_string(c.getDuration()); }},
        {"getStatus",
         [](SimplePlayerClient& c) {
             SimplePlayerStatus status;
             c.getStatus(status);
             // Mute and volume print "unset" when their isset flag is clear, which tells a missing
             // field apart from a default value.
             return std::to_string(status.state) + "/" + std::to_string(status.condition) + " mute " +
                    (status.__isset.mute ? std::to_string(status.mute) : "unset") + " volume " +
                    (status.__isset.volume ? text(status.volume) : "unset");
         }},
        {"isMimeTypeSupported", [](SimplePlayerClient& c) { return std::to_string(c.isMimeTypeSupported("video/mp4")); }},
        {"getMediaInfo",
         [](SimplePlayerClient& c) {
             SimplePlayerMediaInfo info;
             c.getMediaInfo(info);
             return info.source + "|" + info.metadata + "|" + info.extra;
         }},
        {"pause", [](SimplePlayerClient& c) { c.pause(); return std::string(); }},
        {"seek", [](SimplePlayerClient& c) { c.seek(1, -5000); return std::string(); }},
        {"addStatusCallback",
         [](SimplePlayerClient& c) { c.addStatusCallback(tidelink::service::DeviceCallback()); return std::string(); }},
        {"removeStatusCallback",
         [](SimplePlayerClient& c) { c.removeStatusCallback(tidelink::service::DeviceCallback()); return std::string(); }},
    };
    return *table;
}

struct ReplyCase {
    const char* what;
    const char* method;
    std::string reply;
    std::string expected;
};

Writer field0Double(double value) {
    return [value](TProtocol& out) {
        out.writeFieldBegin("success", apache::thrift::protocol::T_DOUBLE, 0);
        out.writeDouble(value);
        out.writeFieldEnd();
    };
}

Writer field0I64(int64_t value) {
    return [value](TProtocol& out) {
        out.writeFieldBegin("success", apache::thrift::protocol::T_I64, 0);
        out.writeI64(value);
        out.writeFieldEnd();
    };
}

// Wraps the given fields in the success struct and adds the field stop that ends the struct.
Writer statusField(const Writer& statusFields) {
    return [statusFields](TProtocol& out) {
        out.writeFieldBegin("success", apache::thrift::protocol::T_STRUCT, 0);
        out.writeStructBegin("SimplePlayerStatus");
        statusFields(out);
        out.writeFieldStop();
        out.writeStructEnd();
        out.writeFieldEnd();
    };
}

// The binary protocol does not put field names on the wire, so "f" is never read; only the type
// and id matter.
void i32Field(TProtocol& out, int16_t id, int32_t value) {
    out.writeFieldBegin("f", apache::thrift::protocol::T_I32, id);
    out.writeI32(value);
    out.writeFieldEnd();
}

std::vector<ReplyCase> replyCases() {
    std::vector<ReplyCase> cases{
        {"any sequence id", "getVolume", replyBytes("getVolume", T_REPLY, 77, resultRecord(field0Double(0.5))), "ok 0.5"},
        {"unknown fields around the result", "getPosition",
         replyBytes("getPosition", T_REPLY, 0, resultRecord([](TProtocol& out) {
                        unknownFields(out);
                        field0I64(61000)(out);
                        unknownFields(out);
                    })),
         "ok 61000"},
        {"field 0 wins over field 1", "getDuration",
         replyBytes("getDuration", T_REPLY, 0, resultRecord([](TProtocol& out) {
                        // Field 1, the exception, comes first, yet the client still returns field
                        // 0's value.
                        playerException(out, 1, "ignored");
                        field0I64(120000)(out);
                    })),
         "ok 120000"},
        {"non-strict header", "getVolume",
         replyBytes("getVolume", T_REPLY, 0, resultRecord(field0Double(0.25)), false), "ok 0.25"},
        {"status with state and condition only, out-of-range numbers kept", "getStatus",
         replyBytes("getStatus", T_REPLY, 0, resultRecord(statusField([](TProtocol& out) {
                        // State 99 and condition -3 are kept as read, with no range check.
                        i32Field(out, 1, 99);
                        unknownFields(out);
                        i32Field(out, 2, -3);
                    }))),
         "ok 99/-3 mute unset volume unset"},
        {"status field of another type is skipped", "getStatus",
         replyBytes("getStatus", T_REPLY, 0, resultRecord(statusField([](TProtocol& out) {
                        i32Field(out, 1, 3);
                        // Mute arrives as a string rather than the type the client expects, so it
                        // is skipped and stays unset. Condition was never sent and reads 0.
                        out.writeFieldBegin("mute", apache::thrift::protocol::T_STRING, 3);
                        out.writeString("yes");
                        out.writeFieldEnd();
                        out.writeFieldBegin("volume", apache::thrift::protocol::T_DOUBLE, 4);
                        out.writeDouble(0.75);
                        out.writeFieldEnd();
                    }))),
         "ok 3/0 mute unset volume 0.75"},
        {"void method, empty result", "pause", replyBytes("pause", T_REPLY, 0, emptyResult()), "ok "},
        {"void method, unknown fields only", "seek", replyBytes("seek", T_REPLY, 3, resultRecord(unknownFields)), "ok "},
        {"declared exception on a void method", "pause",
         replyBytes("pause", T_REPLY, 0, resultRecord([](TProtocol& out) { playerException(out, 1, "not now"); })),
         "player 1 not now | Default TException."},
        {"declared exception on a result method", "getPosition",
         replyBytes("getPosition", T_REPLY, 0, resultRecord([](TProtocol& out) { playerException(out, 2, "no media"); })),
         "player 2 no media | Default TException."},
        {"exception message", "getVolume",
         replyBytes("getVolume", T_EXCEPTION, 0,
                    [](TProtocol& out) {
                        TApplicationException(TApplicationException::INTERNAL_ERROR, "the TV broke").write(&out);
                    }),
         "app 6 the TV broke"},
        {"callback registration skips every field", "addStatusCallback",
         replyBytes("addStatusCallback", T_REPLY, 0, resultRecord([](TProtocol& out) {
                        // Even an exception in field 1 is skipped here, because this method's
                        // reply reads no fields.
                        unknownFields(out);
                        playerException(out, 2, "not declared here");
                    })),
         "ok "},
        {"callback removal, empty", "removeStatusCallback", replyBytes("removeStatusCallback", T_REPLY, 0, emptyResult()),
         "ok "},
        {"reply under another method's name", "getVolume",
         replyBytes("setVolume", T_REPLY, 0, emptyResult()), "app 3 getVolume failed: wrong method name"},
        {"reply of another message type", "pause", replyBytes("pause", T_CALL, 0, emptyResult()),
         "app 2 pause failed: invalid message type"},
        {"media info with every field", "getMediaInfo",
         replyBytes("getMediaInfo", T_REPLY, 0, resultRecord([](TProtocol& out) {
                        out.writeFieldBegin("success", apache::thrift::protocol::T_STRUCT, 0);
                        out.writeStructBegin("SimplePlayerMediaInfo");
                        // Ids 1, 2 and 3 get "a", "b" and "c", so the output shows each field in
                        // its place.
                        for (int16_t id = 1; id <= 3; ++id) {
                            out.writeFieldBegin("f", apache::thrift::protocol::T_STRING, id);
                            out.writeString(std::string(1, static_cast<char>('a' + id - 1)));
                            out.writeFieldEnd();
                        }
                        out.writeFieldStop();
                        out.writeStructEnd();
                        out.writeFieldEnd();
                    })),
         "ok a|b|c"},
    };
    // Only methods that return a value are listed: for them an empty result is MISSING_RESULT,
    // while for void methods it is success.
    for (const char* method :
         {"getVolume", "isMute", "getPosition", "getDuration", "getStatus", "isMimeTypeSupported", "getMediaInfo"}) {
        cases.push_back({"empty result", method, replyBytes(method, T_REPLY, 0, emptyResult()),
                         std::string("app 5 ") + method + " failed: unknown result"});
    }
    return cases;
}

class PlayerClientReplyTest : public testing::Test {
protected:
    orbelletest::Watchdog watchdog{std::chrono::seconds(90), "player client replies"};
};

TEST_F(PlayerClientReplyTest, RepliesAreReadByTheRulesOfTheWire) {
    for (const auto& c : replyCases()) {
        SCOPED_TRACE(std::string(c.method) + ": " + c.what);
        // A new peer and connection per case, so no reply leaks into the next case.
        ScriptedPeer peer(c.reply);
        auto client = clientOf(peer);
        EXPECT_EQ(c.expected, outcome(*client, calls().at(c.method)));
        // Every request is a call with sequence id 0, under its own name.
        const Request request = peer.request();
        EXPECT_EQ(c.method, request.name);
        EXPECT_EQ(T_CALL, request.type);
        EXPECT_EQ(0, request.seqid);
        // The peer holds the connection until the client closes it, so each case closes its own
        // before the next one starts.
        client->getInputProtocol()->getTransport()->close();
    }
}

} // namespace
