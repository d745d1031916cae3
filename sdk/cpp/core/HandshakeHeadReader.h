#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tidelink::service {

// Finds the end of a connection head one byte at a time, so the caller can
// read exactly the head off a socket and leave the remote-procedure stream
// behind it untouched. Pure: the caller feeds bytes.
//
// A request starts with "G" or "P" and has its second blank within its
// first 200 bytes; the 8 version bytes after it are not looked at. A
// response starts with "H"; the 12 bytes after it are not looked at. Then
// both end at the first clean CR LF CR LF: any byte that does not continue
// the sequence (a CR included) starts the search over. A head is at most
// 8000 bytes.
class HandshakeHeadReader {
public:
    enum class Kind { Request, Response };

    static constexpr size_t kMaxHeadBytes = 8000;
    static constexpr size_t kSecondBlankWithin = 200;

    explicit HandshakeHeadReader(Kind kind) : kind_(kind) {}

    // Appends the byte; true when it completed the head. Throws
    // TProtocolException INVALID_DATA (empty message) when the head breaks a
    // rule. Feeding after completion or failure is a caller error.
    bool feed(uint8_t byte);

    // Feeds bytes in order until the head is complete; answers how many it
    // took, so the caller can take exactly those off the connection.
    size_t feed(const uint8_t* bytes, size_t count);

    // How many more bytes can be fed before the head either completes or
    // breaks the size limit: the most worth looking at ahead.
    size_t room() const { return kMaxHeadBytes + 1 - head_.size(); }

    const std::string& head() const { return head_; }
    bool complete() const { return stage_ == Stage::Done; }

private:
    enum class Stage { First, SecondBlank, Unread, Terminator, Done };

    [[noreturn]] static void fail();

    Kind kind_;
    Stage stage_ = Stage::First;
    std::string head_;
    int blanks_ = 0;
    int unreadLeft_ = 0;
    int terminatorPosition_ = 0;
};

} // namespace tidelink::service
