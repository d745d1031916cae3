#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orbelle::streaming {

// What a request's Range header asks of a file of a known size, as the
// local web server answers it: one satisfiable range is served with its
// end clamped to the file (suffix ranges too); a range starting at or past
// the end, and any range of an empty file, cannot be served; several
// ranges, or a header that does not parse, get the whole file (a server may
// ignore Range).
struct ByteRange {
    enum class Kind { Whole, Part, Unsatisfiable };

    Kind kind = Kind::Whole;
    // For a part: its first and last byte, both inclusive.
    uint64_t first = 0;
    uint64_t last = 0;

    static ByteRange forRequest(std::optional<std::string_view> rangeHeader, uint64_t fileSize);

    // Bytes the answer carries.
    uint64_t length(uint64_t fileSize) const;
    // The Content-Range value: "bytes <first>-<last>/<size>" for a part,
    // "bytes */<size>" when unsatisfiable, empty for the whole file.
    std::string contentRange(uint64_t fileSize) const;
};

} // namespace orbelle::streaming
