// Head bytes: what the readers accept and where they stop, how received
// heads split into a first line and headers, and what the writers send.

#include "TransportTestSupport.h"

#include "sdk/cpp/core/HandshakeHead.h"
#include "sdk/cpp/core/TTidelinkHTTPRequestProtocol.h"
#include "sdk/cpp/core/TTidelinkHTTPResponseProtocol.h"

#include <thrift/protocol/TProtocolException.h>
#include <thrift/transport/TTransportException.h>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using apache::thrift::protocol::TProtocol;
using apache::thrift::protocol::TProtocolException;
using apache::thrift::transport::TTransportException;
using tidelink::service::HandshakeHead;
using tidelink::service::HeaderMap;
using tidelink::service::TTidelinkHTTPRequestProtocol;
using tidelink::service::TTidelinkHTTPResponseProtocol;
using transporttest::memory;

namespace {

enum class Outcome { Head, InvalidData, EndOfFile };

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
    return prefix + repeat('v', total - prefix.size() - suffix.size()) + suffix;
}

std::string responseOfLength(size_t total) {
    const std::string prefix = "HTTP/1.0 200 Accepted\r\nx-zove-rlabel: ";
    const std::string suffix = "\r\n\r\n";
    return prefix + repeat('v', total - prefix.size() - suffix.size()) + suffix;
}

// Second blank at byte `position` of the head.
std::string requestWithSecondBlankAt(size_t position) {
    return "P " + repeat('x', position - 3) + " HTTP/1.0\r\n\r\n";
}

const std::string kRpcBytes("\x80\x01\x00\x01\x00\x00\x00\x07getData", 15);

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

void PrintTo(const ReadCase& c, std::ostream* out) {
    *out << c.name;
}

class HeadReaderTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(HeadReaderTest, StopsAtTheEndOfTheHead) {
    const ReadCase& c = GetParam();
    auto buffer = memory(c.head + c.rest);
    std::shared_ptr<TProtocol> protocol;
    if (c.request) {
        protocol = std::make_shared<TTidelinkHTTPRequestProtocol>(buffer);
    } else {
        protocol = std::make_shared<TTidelinkHTTPResponseProtocol>(buffer);
    }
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
                             std::string name;
                             for (char c : std::string(info.param.name)) {
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

TEST(HeadReader, ReadsOneBytePerCallAndWritesTheHeadInOneCall) {
    const std::string head = "POST /tidelink HTTP/1.0\r\nx-zove-dev-uuid: d\r\n\r\n";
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
    EXPECT_EQ(writer.writeString(head), head.size());
    EXPECT_EQ(writing->writes, std::vector<uint32_t>{static_cast<uint32_t>(head.size())});
    EXPECT_EQ(writing->inner->getBufferAsString(), head);
}

TEST(HeadProtocols, EveryOtherOperationIsNotImplemented) {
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
    EXPECT_EQ(HandshakeHead::requestHead(headers),
              "POST /tidelink HTTP/1.0\r\nx-zove-channel: inet\r\nx-zove-dev-uuid: D\r\nx-zove-svc-uuid: zove.dmgr\r\n"
              "\r\n");
    EXPECT_EQ(HandshakeHead::requestHead({}), "POST /tidelink HTTP/1.0\r\n\r\n");
    EXPECT_EQ(HandshakeHead::responseHead(200, "Accepted", {}), "HTTP/1.0 200 Accepted\r\n\r\n");
    EXPECT_EQ(HandshakeHead::responseHead(-404, "", {{"x-zove-rlabel", "ABCDEFGH"}}),
              "HTTP/1.0 -404 \r\nx-zove-rlabel: ABCDEFGH\r\n\r\n");
}

struct SplitCase {
    const char* name;
    std::string head;
    HeaderMap expected;
};

TEST(HeadText, HeadersSplitTrimmedAndTheFirstOfTwoNamesWins) {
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
        EXPECT_EQ(HandshakeHead::parseRequest(c.head, incoming), c.head[0] == 'P' && c.head[1] == ' ' ? "P" : "POST")
            << c.name;
        EXPECT_EQ(incoming, c.expected) << c.name;
    }

    HeaderMap incoming;
    EXPECT_EQ(HandshakeHead::parseRequest("GET / HTTP/1.0\r\n\r\n", incoming), "GET");
    try {
        HandshakeHead::parseRequest("POST / HTTP/1.0\r\nno colon here\r\n\r\n", incoming);
        FAIL() << "accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Failed to parse key-value");
    }
}

TEST(HeadText, StatusLines) {
    HeaderMap incoming;
    auto status = HandshakeHead::parseResponse("HTTP/1.0 200 \r\n\r\n", incoming);
    EXPECT_EQ(status.version, "HTTP/1.0");
    EXPECT_EQ(status.code, 200);
    EXPECT_EQ(status.reason, "");

    status = HandshakeHead::parseResponse("HTTP/1.0 404 service  not found\r\nx-zove-rlabel: Q\r\n\r\n", incoming);
    EXPECT_EQ(status.code, 404);
    EXPECT_EQ(status.reason, "service  not found");
    EXPECT_EQ(incoming.at("x-zove-rlabel"), "Q");

    EXPECT_EQ(HandshakeHead::parseResponseCode("HTTP/1.0 -401 Fail\r\n\r\n", incoming), -401);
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
    EXPECT_EQ(HandshakeHead::reasonText("not hosted\r\nx-zove-rlabel: forged"), "not hosted  x-zove-rlabel: forged");
}

} // namespace
