#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orbelle::streaming {

// What a request's Range header asks of a file of a known size, as the
// local web server answers it (HTTP's range rules): one satisfiable range
// is served with its end clamped to the file (suffix ranges too, numbers
// past 64 bits included); a range starting at or past the end, or an empty
// suffix, cannot be served. The whole file is sent, Range ignored, for an
// unknown range unit, a header that does not parse, several ranges (a
// server may ignore Range) and an empty file (nothing to cut).
struct ByteRange {
    enum class Kind { Whole, Part, Unsatisfiable };

    Kind kind = Kind::Whole;
    // For a part: its first and last byte, both inclusive.
    uint64_t first = 0;
    uint64_t last = 0;

    // Whether a request's Range applies at all: only to GET, and never
    // beside an If-Range, whose validator can match none of ours (the
    // server sends no validators).
    static bool applies(std::string_view method, bool hasIfRange);

    static ByteRange forRequest(std::optional<std::string_view> rangeHeader, uint64_t fileSize);

    // Bytes the answer carries.
    uint64_t length(uint64_t fileSize) const;
    // The Content-Range value: "bytes <first>-<last>/<size>" for a part,
    // "bytes */<size>" when unsatisfiable, empty for the whole file.
    std::string contentRange(uint64_t fileSize) const;
};

} // namespace orbelle::streaming
