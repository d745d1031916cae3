#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbelle::streaming {

// A request head as the local web server takes it off the wire, before the
// HTTP library parses it. It ends where the library's parser ends it: after
// the request line, at the first line that is nothing but CRLF (a line
// ending in a bare LF is skipped, not an end). The server takes the Range
// field lines out of it and answers Range itself: the library refuses with
// 416 every Range it cannot parse, where HTTP says to ignore it.
class ReceivedHead {
public:
    // The length of the head at the start of `received`, its empty line
    // included, once all of it is there. `received` grows between calls
    // (the same bytes with more behind), and each call reads only the bytes
    // it has not read before, so a head that trickles in costs no more
    // than one that comes at once.
    std::optional<size_t> lengthIn(std::string_view received);

    struct Split {
        // The head without those field lines.
        std::string rest;
        // Their values, in order, without the spaces around them.
        std::vector<std::string> values;
    };
    // Takes out the field lines named `fieldName` (in any case) of a whole
    // head.
    static Split splitOff(std::string_view head, std::string_view fieldName);

private:
    size_t scanned_ = 0;
    size_t lineStart_ = 0;
    bool inRequestLine_ = true;
};

} // namespace orbelle::streaming
