#pragma once

// A scripted Thrift peer on loopback: accepts one connection, optionally
// answers its connection head as a TV does, reads one request, writes the
// reply bytes a test chose field by field, then holds the connection until
// the client closes it.

#include "support/RawMessages.h"

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TServerSocket.h>
#include <thrift/transport/TTransport.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace orbelletest {

using ReplyWriter = std::function<void(apache::thrift::protocol::TProtocol&)>;

// Bytes of one reply: the message head, then whatever the body writer puts.
inline std::string replyBytes(const std::string& name, apache::thrift::protocol::TMessageType type, int32_t seqid,
                              const ReplyWriter& body, bool strict = true) {
    return binaryBytes(
        [&](apache::thrift::protocol::TProtocol& protocol) {
            protocol.writeMessageBegin(name, type, seqid);
            body(protocol);
            protocol.writeMessageEnd();
        },
        strict);
}

// A result record with the fields that `fields` writes.
inline ReplyWriter resultRecord(const ReplyWriter& fields) {
    return [fields](apache::thrift::protocol::TProtocol& out) {
        out.writeStructBegin("result");
        fields(out);
        out.writeFieldStop();
        out.writeStructEnd();
    };
}

inline ReplyWriter emptyResult() {
    return resultRecord([](apache::thrift::protocol::TProtocol&) {});
}

// Two fields with ids no record knows.
inline void unknownFields(apache::thrift::protocol::TProtocol& out) {
    out.writeFieldBegin("junk", apache::thrift::protocol::T_STRING, 9);
    out.writeString("ignored");
    out.writeFieldEnd();
    out.writeFieldBegin("junk2", apache::thrift::protocol::T_LIST, 12);
    out.writeListBegin(apache::thrift::protocol::T_I32, 2);
    out.writeI32(1);
    out.writeI32(2);
    out.writeListEnd();
    out.writeFieldEnd();
}

class ScriptedPeer {
public:
    // What the peer read of the request.
    struct Request {
        std::string name;
        apache::thrift::protocol::TMessageType type = apache::thrift::protocol::T_REPLY;
        int32_t seqid = -1;
        // The connection head, when the peer answers one.
        std::string head;
        bool seen = false;
    };

    enum class Head { none, answered };

    explicit ScriptedPeer(std::string reply, Head head = Head::none)
        : server_("127.0.0.1", 0), reply_(std::move(reply)), head_(head) {
        server_.listen();
        port = server_.getPort();
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedPeer() {
        server_.interrupt();
        thread_.join();
        server_.close();
    }
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    Request request() {
        std::lock_guard<std::mutex> lock(mutex_);
        return request_;
    }

    int port = 0;

private:
    static constexpr std::size_t kHeadLimit = 8000;

    void serve() {
        try {
            std::shared_ptr<apache::thrift::transport::TTransport> socket = server_.accept();
            Request seen;
            if (head_ == Head::answered) {
                // A byte at a time: nothing of the Thrift stream after it is taken.
                uint8_t byte = 0;
                while (seen.head.size() < kHeadLimit &&
                       (seen.head.size() < 4 || seen.head.compare(seen.head.size() - 4, 4, "\r\n\r\n") != 0)) {
                    if (socket->read(&byte, 1) != 1) {
                        return;
                    }
                    seen.head.push_back(static_cast<char>(byte));
                }
                const std::string answer = "HTTP/1.0 200 Accepted\r\n\r\n";
                socket->write(reinterpret_cast<const uint8_t*>(answer.data()), static_cast<uint32_t>(answer.size()));
                socket->flush();
            }
            apache::thrift::protocol::TBinaryProtocol in(socket);
            in.readMessageBegin(seen.name, seen.type, seen.seqid);
            in.skip(apache::thrift::protocol::T_STRUCT);
            in.readMessageEnd();
            seen.seen = true;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                request_ = seen;
            }
            socket->write(reinterpret_cast<const uint8_t*>(reply_.data()), static_cast<uint32_t>(reply_.size()));
            socket->flush();
            uint8_t byte;
            while (socket->read(&byte, 1) > 0) {
            }
            socket->close();
        } catch (const std::exception&) {
            // The client went away or the test ended.
        }
    }

    apache::thrift::transport::TServerSocket server_;
    std::string reply_;
    Head head_;
    std::mutex mutex_;
    Request request_;
    std::thread thread_;
};

} // namespace orbelletest
