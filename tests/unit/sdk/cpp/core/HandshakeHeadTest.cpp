// Head bytes: what the readers accept and where they stop, how received
// heads split into a first line and headers, and what the writers send.

#include "TransportTestSupport.h"
#include "support/TempFolder.h"
#include "support/TestPlatform.h"
#include "support/Watchdog.h"

#include "sdk/cpp/core/BrokenPipeSignal.h"
#include "sdk/cpp/core/HandshakeHead.h"
#include "sdk/cpp/core/TlsSocketFactories.h"
#include "sdk/cpp/core/HandshakeRefusal.h"
#include "sdk/cpp/core/TTidelinkHTTPRequestProtocol.h"
#include "sdk/cpp/core/TTidelinkHTTPResponseProtocol.h"

#include <thrift/protocol/TProtocolException.h>
#include <thrift/transport/TServerSocket.h>
#include <thrift/transport/TSocket.h>
#include <thrift/transport/TTransportException.h>

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <stdexcept>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

using apache::thrift::protocol::TProtocol;
using apache::thrift::protocol::TProtocolException;
using apache::thrift::transport::TSocket;
using apache::thrift::transport::TTransportException;
using tidelink::service::HandshakeHead;
using tidelink::service::HandshakeRefusal;
using tidelink::service::HeaderMap;
using tidelink::service::TTidelinkHTTPRequestProtocol;
using tidelink::service::TTidelinkHTTPResponseProtocol;
using tidelink::service::ignoreBrokenPipeSignal;
using tidelink::service::makeSecureClientSocket;
using tidelink::service::makeSecureServerSocket;
using transporttest::memory;

namespace {

// What a reader must do with a case: return the head, throw a TProtocolException of type
// INVALID_DATA, or throw a TTransportException of type END_OF_FILE.
enum class Outcome { Head, InvalidData, EndOfFile };

// One input for the head readers. request picks the request reader, otherwise the response reader
// is used, and the same list drives the memory, socket and TLS tests.
struct ReadCase {
    const char* name;
    bool request;
    std::string head;  // the bytes the reader must take, or all of a refused input
    std::string rest;  // what follows the head on the wire and must stay unread
    Outcome outcome;
};

std::string repeat(char c, size_t count) {
    return std::string(count, c);
}

// A request head of exactly `total` bytes: the request line, one header
// whose value fills it up, and the blank line.
std::string requestOfLength(size_t total) {
    const std::string prefix = "POST /tidelink HTTP/1.0\r\nx-zove-svc-name: ";
    const std::string suffix = "\r\n\r\n";
    // total must be at least 46, the prefix's 42 bytes plus the suffix's 4. For example, 8000
    // gives 7954 filler bytes and a head of exactly 8000 bytes.
    return prefix + repeat('v', total - prefix.size() - suffix.size()) + suffix;
}

std::string responseOfLength(size_t total) {
    const std::string prefix = "HTTP/1.0 200 Accepted\r\nx-zove-rlabel: ";
    const std::string suffix = "\r\n\r\n";
    // The prefix here is 38 bytes, so total must be at least 42.
    return prefix + repeat('v', total - prefix.size() - suffix.size()) + suffix;
}

// Second blank at byte `position` of the head.
std::string requestWithSecondBlankAt(size_t position) {
    // With position 200: "P " takes bytes 1–2, 197 x's take bytes 3–199, and the blank before the
    // version lands on byte 200, counting from one. position must be at least 3.
    return "P " + repeat('x', position - 3) + " HTTP/1.0\r\n\r\n";
}

// The length is given explicitly because the literal holds NUL bytes, where the const char*
// constructor would stop. These bytes follow a head and must stay unread.
const std::string kRpcBytes("\x80\x01\x00\x01\x00\x00\x00\x07getData", 15);

// Each limit is tried on both sides: 8000 bytes is read and 8001 is refused, and a second blank at
// byte 200 is read while one at 201 is refused. Refused and end-of-file cases put all their bytes
// in head and leave rest empty.
std::vector<ReadCase> readCases() {
    return {
        {"request without headers", true, "POST /tidelink HTTP/1.0\r\n\r\n", kRpcBytes, Outcome::Head},
        {"request with headers", true, "POST /tidelink HTTP/1.0\r\nx-zove-svc-uuid: zove.dmgr\r\n\r\n", kRpcBytes,
         Outcome::Head},
        {"GET with a single slash", true, "GET / HTTP/1.0\r\n\r\n", "rest", Outcome::Head},
        {"request of 8000 bytes", true, requestOfLength(8000), "rest", Outcome::Head},
        {"request of 8001 bytes", true, requestOfLength(8001), "", Outcome::InvalidData},
        {"second blank at byte 200", true, requestWithSecondBlankAt(200), "rest", Outcome::Head},
        {"second blank at byte 201", true, requestWithSecondBlankAt(201), "", Outcome::InvalidData},
        {"first byte neither G nor P", true, "HEAD / HTTP/1.0\r\n\r\n", "", Outcome::InvalidData},
        // CR CR LF CR LF is not an end; the next clean CR LF after it is.
        {"CR CR LF CR LF", true, "POST /tidelink HTTP/1.0\r\r\n\r\n\r\n", "rest", Outcome::Head},
        {"the 8 version bytes are not looked at", true, "POST /x \r\n\r\nABCD\r\n\r\n", "rest", Outcome::Head},
        {"stream ends inside the request", true, "POST /tidelink HTTP/1.0\r\nx-zove-svc-uuid: a\r\n", "",
         Outcome::EndOfFile},
        {"response 200 Accepted", false, "HTTP/1.0 200 Accepted\r\n\r\n", kRpcBytes, Outcome::Head},
        {"response with an empty reason", false, "HTTP/1.0 200 \r\n\r\n", "rest", Outcome::Head},
        {"response with headers", false, "HTTP/1.0 401 Fail\r\nx-zove-channel: inet\r\n\r\n", "rest",
         Outcome::Head},
        // Without the blank after the code its CR is one of the 12 unread
        // bytes: the head ends only at a later blank line.
        {"status line ending at the code, alone", false, "HTTP/1.0 200\r\n\r\n", "", Outcome::EndOfFile},
        {"status line ending at the code, then a header", false, "HTTP/1.0 200\r\n\r\nx: y\r\n\r\n", "rest",
         Outcome::Head},
        {"response of 8000 bytes", false, responseOfLength(8000), "rest", Outcome::Head},
        {"response of 8001 bytes", false, responseOfLength(8001), "", Outcome::InvalidData},
        {"response not starting with H", false, "POST / HTTP/1.0\r\n\r\n", "", Outcome::InvalidData},
    };
}

// gtest calls this to print a parameter, so a failure shows the case name instead of a dump of
// thousands of bytes.
void PrintTo(const ReadCase& c, std::ostream* out) {
    *out << c.name;
}

class HeadReaderTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(HeadReaderTest, StopsAtTheEndOfTheHead) {
    const ReadCase& c = GetParam();
    // The buffer holds head followed by rest. After a good read, exactly rest must remain unread.
    auto buffer = memory(c.head + c.rest);
    std::shared_ptr<TProtocol> protocol;
    if (c.request) {
        protocol = std::make_shared<TTidelinkHTTPRequestProtocol>(buffer);
    } else {
        protocol = std::make_shared<TTidelinkHTTPResponseProtocol>(buffer);
    }
    // Preset to a non-empty value, so a read that returns without assigning head fails the
    // comparison.
    std::string head = "stale";
    switch (c.outcome) {
    case Outcome::Head: {
        uint32_t length = protocol->readString(head);
        EXPECT_EQ(length, c.head.size());
        EXPECT_EQ(head, c.head);
        EXPECT_EQ(buffer->getBufferAsString(), c.rest) << "bytes behind the head were read";
        break;
    }
    case Outcome::InvalidData:
        try {
            protocol->readString(head);
            FAIL() << "accepted";
        } catch (const TProtocolException& e) {
            EXPECT_EQ(e.getType(), TProtocolException::INVALID_DATA);
        }
        break;
    case Outcome::EndOfFile:
        try {
            protocol->readString(head);
            FAIL() << "accepted";
        } catch (const TTransportException& e) {
            EXPECT_EQ(e.getType(), TTransportException::END_OF_FILE);
        }
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Heads, HeadReaderTest, ::testing::ValuesIn(readCases()),
                         [](const ::testing::TestParamInfo<ReadCase>& info) {
                             // Test names allow only letters, digits and underscores, so every
                             // other character becomes an underscore. For example, "CR CR LF CR
                             // LF" becomes CR_CR_LF_CR_LF.
                             std::string name;
                             for (char c : std::string(info.param.name)) {
                                 // The cast keeps isalnum defined for bytes above 127.
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

TEST(HeadReader, ReadsOneBytePerCallAndWritesTheHeadInOneCall) {
    const std::string head = "POST /tidelink HTTP/1.0\r\nx-zove-dev-uuid: d\r\n\r\n";
    // A memory buffer cannot show how the reader pulls bytes. The counting transport records the
    // length of each read, and one read of length one per head byte proves nothing behind the head
    // was requested.
    auto reading = std::make_shared<transporttest::CountingTransport>(head + kRpcBytes);
    TTidelinkHTTPRequestProtocol reader(reading);
    std::string received;
    reader.readString(received);
    EXPECT_EQ(reading->reads.size(), head.size());
    for (uint32_t length : reading->reads) {
        EXPECT_EQ(length, 1u);
    }

    auto writing = std::make_shared<transporttest::CountingTransport>();
    TTidelinkHTTPResponseProtocol writer(writing);
    // The writer hands the whole head to the transport in a single write of its full length.
    EXPECT_EQ(writer.writeString(head), head.size());
    EXPECT_EQ(writing->writes, std::vector<uint32_t>{static_cast<uint32_t>(head.size())});
    EXPECT_EQ(writing->inner->getBufferAsString(), head);
}

TEST(HeadProtocols, EveryOtherOperationIsNotImplemented) {
    // Bytes are available so that a wrongly implemented operation would have something to consume.
    // Each operation must leave available_read unchanged.
    auto buffer = memory("\x80\x01\x00\x01");
    TTidelinkHTTPRequestProtocol protocol(buffer);
    std::string text;
    int32_t number = 0;
    apache::thrift::protocol::TMessageType type;
    const std::vector<std::pair<const char*, std::function<void()>>> operations = {
        {"readMessageBegin", [&] { protocol.readMessageBegin(text, type, number); }},
        {"readI32", [&] { protocol.readI32(number); }},
        {"readBinary", [&] { protocol.readBinary(text); }},
        {"writeMessageBegin", [&] { protocol.writeMessageBegin("m", apache::thrift::protocol::T_CALL, 0); }},
        {"writeI32", [&] { protocol.writeI32(1); }},
        {"writeBinary", [&] { protocol.writeBinary("b"); }},
        {"writeFieldStop", [&] { protocol.writeFieldStop(); }},
    };
    for (const auto& [name, operation] : operations) {
        const uint32_t before = buffer->available_read();
        try {
            operation();
            ADD_FAILURE() << name << " did not throw";
        } catch (const TProtocolException& e) {
            EXPECT_EQ(e.getType(), TProtocolException::NOT_IMPLEMENTED) << name;
            EXPECT_STREQ(e.what(), "TProtocolException: Not implemented") << name << ": the message was not empty";
        }
        EXPECT_EQ(buffer->available_read(), before) << name << " read bytes";
    }

    using apache::thrift::protocol::TType;
    // Every code from 0 to 17 is tried. Codes outside the refused set must skip without reading
    // and report 0 bytes.
    for (int code = 0; code <= 17; ++code) {
        const bool refused = code == 2 || code == 3 || code == 4 || code == 6 || code == 8 || (code >= 10 && code <= 15);
        if (refused) {
            EXPECT_THROW(protocol.skip(static_cast<TType>(code)), TProtocolException) << code;
        } else {
            EXPECT_EQ(protocol.skip(static_cast<TType>(code)), 0u) << code;
        }
    }
}

TEST(HeadText, WritersComposeTheWireBytes) {
    HeaderMap headers{{"x-zove-svc-uuid", "zove.dmgr"}, {"x-zove-dev-uuid", "D"}, {"x-zove-channel", "inet"}};
    // Headers come out sorted by name whatever the initializer order, each as name, colon, blank,
    // value and CR LF, and the head ends with an empty line.
    EXPECT_EQ(HandshakeHead::requestHead(headers),
              "POST /tidelink HTTP/1.0\r\nx-zove-channel: inet\r\nx-zove-dev-uuid: D\r\nx-zove-svc-uuid: zove.dmgr\r\n"
              "\r\n");
    EXPECT_EQ(HandshakeHead::requestHead({}), "POST /tidelink HTTP/1.0\r\n\r\n");
    EXPECT_EQ(HandshakeHead::responseHead(200, "Accepted", {}), "HTTP/1.0 200 Accepted\r\n\r\n");
    // The code is printed as given, sign included, and an empty reason still leaves the blank
    // after the code.
    EXPECT_EQ(HandshakeHead::responseHead(-404, "", {{"x-zove-rlabel", "ABCDEFGH"}}),
              "HTTP/1.0 -404 \r\nx-zove-rlabel: ABCDEFGH\r\n\r\n");
}

struct SplitCase {
    const char* name;
    std::string head;
    HeaderMap expected;
};

TEST(HeadText, HeadersSplitTrimmedAndTheFirstOfTwoNamesWins) {
    // Blanks around a value are trimmed, and names must match byte for byte. With bare LF line
    // ends the empty line still ends the headers, so header c after it is dropped.
    const std::vector<SplitCase> cases = {
        {"no blank after the colon", "POST / HTTP/1.0\r\nx-zove-channel:inet\r\n\r\n", {{"x-zove-channel", "inet"}}},
        {"trailing blanks", "POST / HTTP/1.0\r\nx-zove-channel: inet   \r\n\r\n", {{"x-zove-channel", "inet"}}},
        {"duplicate name", "POST / HTTP/1.0\r\nx-zove-connection-id: ios_1\r\nx-zove-connection-id: ios_2\r\n\r\n",
         {{"x-zove-connection-id", "ios_1"}}},
        {"colon inside the value", "P / HTTP/1.0\r\nx-zove-app-conn-info: inet://10.0.0.2:4000#securePort\r\n\r\n",
         {{"x-zove-app-conn-info", "inet://10.0.0.2:4000#securePort"}}},
        {"bare LF line ends", "POST / HTTP/1.0\nb: 2\na: 1\n\nc: 3\n", {{"a", "1"}, {"b", "2"}}},
        {"names compare exactly", "POST / HTTP/1.0\r\nX-Zove-Channel: a\r\nx-zove-channel: b\r\n\r\n",
         {{"X-Zove-Channel", "a"}, {"x-zove-channel", "b"}}},
        {"unused vocabulary is kept", "POST / HTTP/1.0\r\nx-zove-protocol: p\r\n\r\n", {{"x-zove-protocol", "p"}}},
    };
    for (const SplitCase& c : cases) {
        HeaderMap incoming;
        // parseRequest returns the method, which is the text before the first blank. The one case
        // whose head starts with "P " expects "P", and every other case expects "POST".
        EXPECT_EQ(HandshakeHead::parseRequest(c.head, incoming), c.head[0] == 'P' && c.head[1] == ' ' ? "P" : "POST")
            << c.name;
        EXPECT_EQ(incoming, c.expected) << c.name;
    }

    HeaderMap incoming;
    EXPECT_EQ(HandshakeHead::parseRequest("GET / HTTP/1.0\r\n\r\n", incoming), "GET");
    try {
        // A header line without a colon throws a runtime_error rather than being skipped.
        HandshakeHead::parseRequest("POST / HTTP/1.0\r\nno colon here\r\n\r\n", incoming);
        FAIL() << "accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Failed to parse key-value");
    }
}

TEST(HeadText, StatusLines) {
    HeaderMap incoming;
    // An empty reason is accepted; only the blank after the code is required.
    auto status = HandshakeHead::parseResponse("HTTP/1.0 200 \r\n\r\n", incoming);
    EXPECT_EQ(status.version, "HTTP/1.0");
    EXPECT_EQ(status.code, 200);
    EXPECT_EQ(status.reason, "");

    status = HandshakeHead::parseResponse("HTTP/1.0 404 service  not found\r\nx-zove-rlabel: Q\r\n\r\n", incoming);
    EXPECT_EQ(status.code, 404);
    // The reason keeps its inner double blank: it is everything after the blank that follows the
    // code, up to the line end.
    EXPECT_EQ(status.reason, "service  not found");
    EXPECT_EQ(incoming.at("x-zove-rlabel"), "Q");

    // Negative codes are read with their sign.
    EXPECT_EQ(HandshakeHead::parseResponseCode("HTTP/1.0 -401 Fail\r\n\r\n", incoming), -401);
    // A status line with no code throws out_of_range, while a code that is not a number throws
    // runtime_error naming the text.
    EXPECT_THROW(HandshakeHead::parseResponseCode("HTTP/1.0\r\n\r\n", incoming), std::out_of_range);
    try {
        HandshakeHead::parseResponseCode("HTTP/1.0 OK fine\r\n\r\n", incoming);
        FAIL() << "accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Failed to parse as integer: OK");
    }
}

TEST(HeadText, LogTextHidesTheDeviceTokenAndReasonsStayOnOneLine) {
    EXPECT_EQ(HandshakeHead::logText("POST / HTTP/1.0\r\nx-zove-dev-nonce: 7\r\nx-zove-dev-token: s3cr3t\r\n\r\n"),
              "POST / HTTP/1.0\r\nx-zove-dev-nonce: 7\r\nx-zove-dev-token: [censored]\r\n\r\n");
    // reasonText turns CR and LF into blanks, so a reason cannot start a header line of its own;
    // the CR LF pair becomes two blanks.
    EXPECT_EQ(HandshakeHead::reasonText("not hosted\r\nx-zove-rlabel: forged"), "not hosted  x-zove-rlabel: forged");
}


// ---- the same heads off real connections ----------------------------------------
//
// A socket lets the reader look at what has arrived and take only the head;
// a TLS socket lets it look at what it has decrypted. Either way the bytes
// behind the head stay on the connection for the remote-procedure stream.

// Counts the reads that reach the socket.
class CountingSocket : public TSocket {
public:
    using TSocket::TSocket;
    // Counts every read that reaches the socket, so a test can tell how often the head reader
    // asked the socket for data.
    uint32_t read(uint8_t* buffer, uint32_t length) override {
        ++reads;
        return TSocket::read(buffer, length);
    }
    int reads = 0;
};

// A connected pair of local stream sockets: the test writes through peer, and the reader reads the
// other end through a CountingSocket.
struct SocketPair {
    SocketPair() {
        int fds[2] = {-1, -1};
        // SOCK_CLOEXEC keeps both descriptors from being inherited by child processes.
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        peer = fds[0];
        reader = std::make_shared<CountingSocket>(fds[1]);
    }
    ~SocketPair() { ::close(peer); }

    void send(const std::string& bytes) const {
        // MSG_NOSIGNAL makes a send to a closed end return an error instead of raising SIGPIPE.
        EXPECT_EQ(::send(peer, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    // Sends `bytes` in pieces of `piece` bytes, a millisecond apart.
    void trickle(const std::string& bytes, size_t piece) const {
        for (size_t at = 0; at < bytes.size(); at += piece) {
            send(bytes.substr(at, piece));
            // The pause lets the reader wake between pieces, so it really does see partial heads.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // What is left on the connection once the peer has finished.
    std::string rest() const {
        ::shutdown(peer, SHUT_WR);
        std::string left;
        char block[4096];
        // The write side was half-closed first, so recv returns 0 once the leftover bytes are
        // drained, which ends the loop instead of blocking.
        for (ssize_t n; (n = ::recv(reader->getSocketFD(), block, sizeof block, 0)) > 0;) {
            left.append(block, static_cast<size_t>(n));
        }
        return left;
    }

    int peer = -1;
    std::shared_ptr<CountingSocket> reader;
};

std::shared_ptr<TProtocol> headProtocol(bool request, std::shared_ptr<apache::thrift::transport::TTransport> on) {
    if (request) {
        return std::make_shared<TTidelinkHTTPRequestProtocol>(std::move(on));
    }
    return std::make_shared<TTidelinkHTTPResponseProtocol>(std::move(on));
}

// What reading a head off `transport` gave: the head, or the failure.
std::string readOutcome(TProtocol& protocol) {
    std::string head;
    try {
        protocol.readString(head);
        return head;
    } catch (const TProtocolException& e) {
        // Failures become fixed words that compare with expectedOutcome. Any other failure gives
        // its message, which no case expects.
        return e.getType() == TProtocolException::INVALID_DATA ? "INVALID_DATA" : e.what();
    } catch (const TTransportException& e) {
        return e.getType() == TTransportException::END_OF_FILE ? "END_OF_FILE"
               : e.getType() == TTransportException::TIMED_OUT ? "TIMED_OUT"
                                                                : e.what();
    }
}

std::string expectedOutcome(const ReadCase& c) {
    switch (c.outcome) {
    case Outcome::Head:
        return c.head;
    case Outcome::InvalidData:
        return "INVALID_DATA";
    case Outcome::EndOfFile:
        return "END_OF_FILE";
    }
    // Reached only for a value outside the three enumerators.
    return {};
}

class HeadReaderOverSocketTest : public ::testing::TestWithParam<ReadCase> {
protected:
    orbelletest::Watchdog watchdog_{std::chrono::seconds(60), "head over a socket"};
};

TEST_P(HeadReaderOverSocketTest, AtOnceOrTrickledTheReaderTakesOnlyTheHead) {
    const ReadCase& c = GetParam();
    // Each case is sent three ways: all at once, in 7-byte pieces, and in 1000-byte pieces. The
    // last sends short cases in one piece and splits the 8000-byte heads into several.
    for (size_t piece : {c.head.size() + c.rest.size(), size_t{7}, size_t{1000}}) {
        SCOPED_TRACE(piece);
        SocketPair pair;
        auto protocol = headProtocol(c.request, pair.reader);
        std::thread peer([&] {
            pair.trickle(c.head + c.rest, piece);
            // End-of-file cases close the write side after the last piece, so the reader sees the
            // stream end inside the head.
            if (c.outcome == Outcome::EndOfFile) {
                ::shutdown(pair.peer, SHUT_WR);
            }
        });
        const std::string outcome = readOutcome(*protocol);
        // Joined before rest() is called, because rest() half-closes the peer and must run after
        // the last piece is sent.
        peer.join();
        EXPECT_EQ(outcome, expectedOutcome(c));
        if (c.outcome == Outcome::Head) {
            EXPECT_EQ(pair.rest(), c.rest) << "bytes behind the head were taken";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Heads, HeadReaderOverSocketTest, ::testing::ValuesIn(readCases()),
                         [](const ::testing::TestParamInfo<ReadCase>& info) {
                             std::string name;
                             for (char c : std::string(info.param.name)) {
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

TEST(HeadReaderOverSocket, AHeadThatHasArrivedIsTakenInTwoReads) {
    // The head is 426 bytes: 25 for the request line, 17 for the header name with its colon and
    // blank, 380 for the value, and 4 for the two CR LF pairs.
    const std::string head = "POST /tidelink HTTP/1.0\r\nx-zove-dev-uuid: " + repeat('d', 380) + "\r\n\r\n";
    SocketPair pair;
    pair.send(head + kRpcBytes);
    TTidelinkHTTPRequestProtocol reader(pair.reader);
    std::string received;
    EXPECT_EQ(reader.readString(received), head.size());
    EXPECT_EQ(received, head);
    // One byte that waits as the socket waits, then what had arrived behind it.
    EXPECT_EQ(pair.reader->reads, 2);
    // kRpcBytes still being on the socket proves that the second read took only the head's
    // remaining bytes.
    EXPECT_EQ(pair.rest(), kRpcBytes);
}

TEST(HeadReaderOverSocket, AStalledPeerTimesOutAndAnOversizedOneFailsWhileTrickling) {
    orbelletest::Watchdog watchdog(std::chrono::seconds(30), "stalled peer");
    SocketPair stalled;
    // A 100 ms receive timeout makes a head that never ends fail as TIMED_OUT instead of hanging
    // the test.
    stalled.reader->setRecvTimeout(100);
    // The head has no empty line, so it never ends.
    stalled.send("POST /tidelink HTTP/1.0\r\nx-zove-dev-uuid: d\r\n");
    TTidelinkHTTPRequestProtocol waiting(stalled.reader);
    EXPECT_EQ(readOutcome(waiting), "TIMED_OUT");

    SocketPair oversized;
    TTidelinkHTTPRequestProtocol growing(oversized.reader);
    // 8001 bytes in 500-byte pieces: the reader must refuse once the head passes 8000 bytes,
    // without waiting for an end that arrives later.
    std::thread peer([&] { oversized.trickle(requestOfLength(8001) + "rest", 500); });
    EXPECT_EQ(readOutcome(growing), "INVALID_DATA");
    // Joined only after the read, since the peer may still be sending when the reader refuses.
    peer.join();
}

// Over TLS the bytes behind the head must stay inside the TLS state for
// the next read; a stream that ends inside a TLS head is the TLS layer's
// failure, not the reader's, and is left out here.
class HeadReaderOverTlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ignoreBrokenPipeSignal();
        // Port 0 lets the system choose a free port, which is read back below.
        listener_ = makeSecureServerSocket(0, true);
        listener_->listen();
        // The port is read through the TServerSocket interface because the factory returns a plain
        // server transport.
        port_ = std::dynamic_pointer_cast<apache::thrift::transport::TServerSocket>(listener_)->getPort();
    }
    void TearDown() override { listener_->close(); }

    orbelletest::Watchdog watchdog_{std::chrono::seconds(120), "head over TLS"};
    orbelletest::TempFolder folder_;
    orbelletest::TestPlatform platform_{folder_.path()};
    std::shared_ptr<apache::thrift::transport::TServerTransport> listener_;
    int port_ = 0;
};

TEST_F(HeadReaderOverTlsTest, EveryCaseInOneRecordOrSeveral) {
    for (const ReadCase& c : readCases()) {
        if (c.outcome == Outcome::EndOfFile) {
            continue;
        }
        // Each case goes once as a single write and once as 9-byte writes, each flushed, so the
        // head arrives in one TLS record or spread over several.
        for (size_t piece : {c.head.size() + c.rest.size(), size_t{9}}) {
            SCOPED_TRACE(std::string(c.name) + ", records of " + std::to_string(piece));
            std::promise<void> done;
            // The client runs on its own thread because accept below blocks until it connects.
            auto peer = std::async(std::launch::async, [&] {
                auto socket = makeSecureClientSocket("127.0.0.1", port_, true);
                socket->open();
                const std::string bytes = c.head + c.rest;
                for (size_t at = 0; at < bytes.size(); at += piece) {
                    const std::string part = bytes.substr(at, piece);
                    socket->write(reinterpret_cast<const uint8_t*>(part.data()), static_cast<uint32_t>(part.size()));
                    socket->flush();
                }
                // The client closes only after the server has read everything, so the close cannot
                // cut the connection before the checks.
                done.get_future().wait();
                socket->close();
            });
            auto accepted = listener_->accept();
            auto protocol = headProtocol(c.request, accepted);
            EXPECT_EQ(readOutcome(*protocol), expectedOutcome(c));
            if (c.outcome == Outcome::Head) {
                std::string rest(c.rest.size(), '\0');
                // Reads exactly rest's length from the same connection: the bytes behind the head
                // must still come out of the TLS layer.
                accepted->readAll(reinterpret_cast<uint8_t*>(rest.data()), static_cast<uint32_t>(rest.size()));
                EXPECT_EQ(rest, c.rest) << "bytes behind the head were taken";
            }
            done.set_value();
            // get rethrows any exception raised on the client thread.
            peer.get();
            accepted->close();
        }
    }
}

// Every spelling the parser takes as the token header is censored in the
// log, and the value is still what the parser hands on.
TEST(HeadText, EverySpellingOfTheTokenIsCensored) {
    // Leading blanks, blanks before the colon, tabs, form feeds, vertical tabs and mixed case all
    // still name the token header for the parser.
    const std::vector<std::string> lines = {
        "x-zove-dev-token: S3CR3T",   " x-zove-dev-token: S3CR3T",  "x-zove-dev-token : S3CR3T",
        "\tx-zove-dev-token:S3CR3T",  "x-zove-dev-token\f: S3CR3T", "x-zove-dev-token\v:S3CR3T  ",
        "X-Zove-Dev-Token: S3CR3T",   "x-zove-dev-token:S3CR3T",
    };
    for (const std::string& line : lines) {
        SCOPED_TRACE(::testing::PrintToString(line));
        const std::string head = "POST /tidelink HTTP/1.0\r\nx-zove-dev-nonce: 7\r\n" + line + "\r\n\r\n";
        const std::string text = HandshakeHead::logText(head);
        EXPECT_EQ(text.find("S3CR3T"), std::string::npos) << text;
        // The nonce line before the token must come through unchanged, so censoring stays on the
        // token's own line.
        EXPECT_NE(text.find("x-zove-dev-nonce: 7\r\n"), std::string::npos) << text;
        HeaderMap incoming;
        HandshakeHead::parseRequest(head, incoming);
        // The parser keeps the name's case but drops the blanks around it, so the key is one of
        // only two spellings.
        const std::string name = line[0] == 'X' ? "X-Zove-Dev-Token" : "x-zove-dev-token";
        // The value is trimmed as well, so the trailing blanks after the \v line do not reach the
        // map.
        EXPECT_EQ(incoming.at(name), "S3CR3T");
    }
    // Two token lines: both go; a line that is no header says nothing.
    EXPECT_EQ(HandshakeHead::logText("POST / HTTP/1.0\r\nx-zove-dev-token: A\r\n x-zove-dev-token :B\r\nS3CR3T\r\n\r\n"),
              "POST / HTTP/1.0\r\nx-zove-dev-token: [censored]\r\nx-zove-dev-token: [censored]\r\n[censored]\r\n\r\n");
}

struct RefusedHeadCase {
    const char* name;
    std::string head;
    std::string reason;  // the refusal's text; status is always 400
};

TEST(HeadText, HeadsWithControlCharactersInNamesNulsInTheRequestLineOrBadVersionsAreRefused) {
    using namespace std::string_literals;
    const std::string line = "POST /tidelink HTTP/1.0\r\n";
    // Inputs with an embedded NUL use the s suffix, because a const char* literal would stop at
    // the NUL. All cases must be refused with status 400 and the reason shown.
    const std::vector<RefusedHeadCase> cases = {
        {"NUL inside a name", line + "x-zove-dev-\0token: S\r\n\r\n"s, "Bad header name"},
        {"NUL at the start of a name", line + "\0x-zove-dev-token: S\r\n\r\n"s, "Bad header name"},
        {"form feed inside a name", line + "x-zove-dev\f-token: S\r\n\r\n", "Bad header name"},
        {"escape inside a name", line + "x-zove-\x1b[2Jdev-token: S\r\n\r\n", "Bad header name"},
        {"DEL inside a name", line + "x-zove-svc\x7f-uuid: S\r\n\r\n", "Bad header name"},
        {"NUL in the request line", "POST /tide\0link HTTP/1.0\r\n\r\n"s, "Bad Request"},
        {"version above its field", line + "x-zove-svc-version: 70000\r\n\r\n", "Bad version"},
        {"version just above its field", line + "x-zove-svc-version: 32768\r\n\r\n", "Bad version"},
        {"negative version", line + "x-zove-svc-version: -1\r\n\r\n", "Bad version"},
        {"version with a letter", line + "x-zove-svc-version:  1x\r\n\r\n", "Bad version"},
        {"empty version", line + "x-zove-svc-version:\r\n\r\n", "Bad version"},
        {"version with a sign", line + "x-zove-svc-version: +1\r\n\r\n", "Bad version"},
        {"version far too long", line + "x-zove-svc-version: 000000000001\r\n\r\n", "Bad version"},
    };
    for (const RefusedHeadCase& c : cases) {
        SCOPED_TRACE(c.name);
        HeaderMap incoming;
        try {
            HandshakeHead::parseRequest(c.head, incoming);
            ADD_FAILURE() << "accepted";
        } catch (const HandshakeRefusal& e) {
            EXPECT_EQ(e.status(), 400);
            EXPECT_STREQ(e.what(), c.reason.c_str());
        }
    }
    // NUL in a value is no name's business; a NUL after the request line
    // belongs to the headers.
    HeaderMap incoming;
    // A NUL in a value is accepted, and the method is still returned.
    EXPECT_EQ(HandshakeHead::parseRequest(line + "x-zove-dev-name: a\0b\r\n\r\n"s, incoming), "POST");
    // The "a\0b"s literal compares all three bytes, which proves the value was not cut at the NUL.
    EXPECT_EQ(incoming.at("x-zove-dev-name"), "a\0b"s);
}

TEST(HeadText, ServiceVersionsInTheRangeOfTheirField) {
    // Versions must fit a signed 16-bit field: 0 through 32767. Leading zeros are allowed, so
    // "007" reads as 7.
    const std::vector<std::pair<std::string, int16_t>> accepted = {{"0", 0}, {"1", 1}, {"32767", 32767}, {"007", 7}};
    for (const auto& [text, version] : accepted) {
        EXPECT_EQ(HandshakeHead::serviceVersion(text), version) << text;
        HeaderMap incoming;
        // The trailing blank after the text is trimmed, and the header keeps the version exactly
        // as sent, not its number.
        HandshakeHead::parseRequest("POST / HTTP/1.0\r\nx-zove-svc-version: " + text + " \r\n\r\n", incoming);
        EXPECT_EQ(incoming.at("x-zove-svc-version"), text);
    }
}

} // namespace
