/*
 * Checks a connection head byte by byte as it arrives, moving through fixed stages: the first
 * byte, then for a request the second blank, then a fixed run of bytes left unchecked, then the CR
 * LF CR LF match. Each byte is appended to head_ before any check, so the size limit counts it
 * too. The bulk feed stops right after the completing byte, so any bytes behind the head stay
 * unread.
 */
#include "sdk/cpp/core/HandshakeHeadReader.h"

#include <thrift/Thrift.h>
#include <thrift/protocol/TProtocolException.h>

namespace tidelink::service {

namespace {
constexpr char kTerminator[] = "\r\n\r\n";
constexpr int kTerminatorLength = 4;
constexpr int kRequestVersionBytes = 8;   // "HTTP/1.0"
constexpr int kResponseUnreadBytes = 12;  // "TTP/1.0 200 "
} // namespace

void HandshakeHeadReader::fail() {
    throw apache::thrift::protocol::TProtocolException(apache::thrift::protocol::TProtocolException::INVALID_DATA);
}

bool HandshakeHeadReader::feed(uint8_t byte) {
    if (stage_ == Stage::Done) {
        return true;
    }
    head_.push_back(static_cast<char>(byte));
    const size_t count = head_.size();
    // head_ already holds this byte, so the 8001st byte is the first to fail.
    if (count > kMaxHeadBytes) {
        fail();
    }
    switch (stage_) {
    case Stage::First:
        if (kind_ == Kind::Request) {
            if (byte != 'G' && byte != 'P') {
                fail();
            }
            stage_ = Stage::SecondBlank;
        } else {
            if (byte != 'H') {
                fail();
            }
            unreadLeft_ = kResponseUnreadBytes;
            stage_ = Stage::Unread;
        }
        return false;
    case Stage::SecondBlank:
        if (count > kSecondBlankWithin) {
            fail();
        }
        // For "POST /tidelink HTTP/1.0" the second blank is byte 15, and the next 8 bytes,
        // "HTTP/1.0", are skipped unchecked.
        if (byte == ' ' && ++blanks_ == 2) {
            unreadLeft_ = kRequestVersionBytes;
            stage_ = Stage::Unread;
        }
        return false;
    case Stage::Unread:
        // The count drops on this byte, so the byte that reaches zero is the last one skipped.
        if (--unreadLeft_ == 0) {
            stage_ = Stage::Terminator;
        }
        return false;
    case Stage::Terminator:
        if (byte == static_cast<uint8_t>(kTerminator[terminatorPosition_])) {
            if (++terminatorPosition_ == kTerminatorLength) {
                stage_ = Stage::Done;
                return true;
            }
        } else {
            // A mismatching byte is not tried again as a new start: in CR LF CR CR LF CR LF, the
            // second CR resets the match, the LF after it matches nothing, and only a further CR
            // LF CR LF ends the head.
            terminatorPosition_ = 0;
        }
        return false;
    case Stage::Done:
        return true;
    }
    return false;
}

size_t HandshakeHeadReader::feed(const uint8_t* bytes, size_t count) {
    for (size_t taken = 0; taken < count;) {
        // taken is raised before feed returns, so the count includes the byte that completed the
        // head.
        if (feed(bytes[taken++])) {
            return taken;
        }
    }
    return count;
}

} // namespace tidelink::service
