// How the local web server answers a Range header.

#include "streaming/ByteRange.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using orbelle::streaming::ByteRange;
using Kind = ByteRange::Kind;

// Each row holds a Range header (nullopt meaning none), a file size, the expected kind, first and
// last byte, and Content-Range. The suffix "-10" of 1000 bytes gives 1000 - 10 = 990 through 999.
// A suffix longer than the file is clamped to the whole file but is still a Part, while "-0" or a
// start at or past the size is Unsatisfiable.
TEST(ByteRangeTest, OneRangeIsServedClampedToTheFile) {
    const struct {
        std::optional<std::string> header;
        uint64_t size;
        Kind kind;
        uint64_t first, last;
        std::string contentRange;
    } cases[] = {
        {std::nullopt, 1000, Kind::Whole, 0, 0, ""},
        {"bytes=0-1", 1000, Kind::Part, 0, 1, "bytes 0-1/1000"},
        {"bytes=0-", 1000, Kind::Part, 0, 999, "bytes 0-999/1000"},
        {"bytes=-10", 1000, Kind::Part, 990, 999, "bytes 990-999/1000"},
        {"bytes=-5000", 1000, Kind::Part, 0, 999, "bytes 0-999/1000"},
        {"bytes=-0", 1000, Kind::Unsatisfiable, 0, 0, "bytes */1000"},
        {"bytes=999-2000", 1000, Kind::Part, 999, 999, "bytes 999-999/1000"},
        {"bytes=999-999", 1000, Kind::Part, 999, 999, "bytes 999-999/1000"},
        {"bytes=1000-", 1000, Kind::Unsatisfiable, 0, 0, "bytes */1000"},
        {"bytes=5000-", 1000, Kind::Unsatisfiable, 0, 0, "bytes */1000"},
        {"bytes=5000-6000", 1000, Kind::Unsatisfiable, 0, 0, "bytes */1000"},
        {"bytes=0-1048575", 300, Kind::Part, 0, 299, "bytes 0-299/300"},
        {"bytes=0-1,5-9", 1000, Kind::Whole, 0, 0, ""},
        {"bytes=0-1, 990-", 1000, Kind::Whole, 0, 0, ""},
        // Several ranges are ignored, satisfiable or not.
        {"bytes=5000-6000,7000-", 1000, Kind::Whole, 0, 0, ""},
        // Empty list elements are skipped: one range is left.
        {"bytes=0-1,", 1000, Kind::Part, 0, 1, "bytes 0-1/1000"},
        {"bytes=, 0-1 ,,", 1000, Kind::Part, 0, 1, "bytes 0-1/1000"},
        // An empty file has nothing to cut: Range is ignored.
        {"bytes=0-", 0, Kind::Whole, 0, 0, ""},
        {"bytes=-10", 0, Kind::Whole, 0, 0, ""},
        {"bytes=0-0", 0, Kind::Whole, 0, 0, ""},
        {std::nullopt, 0, Kind::Whole, 0, 0, ""},
        // A last byte past the end means the end; numbers past 64 bits lie
        // past the end all the same.
        {"bytes=0-18446744073709551615", 1000, Kind::Part, 0, 999, "bytes 0-999/1000"},
        {"bytes=0-18446744073709551616", 1000, Kind::Part, 0, 999, "bytes 0-999/1000"},
        {"bytes=18446744073709551615-", 1000, Kind::Unsatisfiable, 0, 0, "bytes */1000"},
        {"bytes=99999999999999999999-", 1000, Kind::Unsatisfiable, 0, 0, "bytes */1000"},
        {"bytes=10-99999999999999999999", 1000, Kind::Part, 10, 999, "bytes 10-999/1000"},
        {"bytes=-99999999999999999999", 1000, Kind::Part, 0, 999, "bytes 0-999/1000"},
        {" Bytes = 2-3 ", 1000, Kind::Part, 2, 3, "bytes 2-3/1000"},
        {"BYTES=2-3", 1000, Kind::Part, 2, 3, "bytes 2-3/1000"},
        {"bytes=2147483648-", 4294967296, Kind::Part, 2147483648, 4294967295, "bytes 2147483648-4294967295/4294967296"},
        // What does not parse is ignored.
        {"bytes=5-3", 1000, Kind::Whole, 0, 0, ""},
        {"bytes=-", 1000, Kind::Whole, 0, 0, ""},
        {"bytes=a-b", 1000, Kind::Whole, 0, 0, ""},
        {"bytes=+1-2", 1000, Kind::Whole, 0, 0, ""},
        {"bytes=1", 1000, Kind::Whole, 0, 0, ""},
        {"bytes=0--1", 1000, Kind::Whole, 0, 0, ""},
        {"bytes=1-2-3", 1000, Kind::Whole, 0, 0, ""},
        {"bytes=0-1,a-", 1000, Kind::Whole, 0, 0, ""},
        {"bytes=,", 1000, Kind::Whole, 0, 0, ""},
        {"bytes=", 1000, Kind::Whole, 0, 0, ""},
        {"bytes", 1000, Kind::Whole, 0, 0, ""},
        {"=0-1", 1000, Kind::Whole, 0, 0, ""},
        // An unknown unit is ignored.
        {"items=0-1", 1000, Kind::Whole, 0, 0, ""},
        {"bytesx=0-1", 1000, Kind::Whole, 0, 0, ""},
        {"", 1000, Kind::Whole, 0, 0, ""},
    };
    for (const auto& c : cases) {
        // Labels failures with header and size, for example "bytes=-10 of 1000".
        SCOPED_TRACE(c.header.value_or("(none)") + " of " + std::to_string(c.size));
        const auto range = ByteRange::forRequest(c.header, c.size);
        EXPECT_EQ(c.kind, range.kind);
        // First and last are only checked for a Part, since the other kinds carry 0 there.
        if (c.kind == Kind::Part) {
            EXPECT_EQ(c.first, range.first);
            EXPECT_EQ(c.last, range.last);
            // The length is inclusive: 990 to 999 gives 10. The 4294967296-byte row checks a
            // length of 2147483648, which needs more than 32 bits.
            EXPECT_EQ(c.last - c.first + 1, range.length(c.size));
        } else {
            // Whole serves every byte of the file, and Unsatisfiable sends a length of 0.
            EXPECT_EQ(c.kind == Kind::Whole ? c.size : 0, range.length(c.size));
        }
        EXPECT_EQ(c.contentRange, range.contentRange(c.size));
    }
}

// Range belongs to GET alone, and If-Range's validator can match nothing
// the server sent (it sends none).
TEST(ByteRangeTest, OnlyAPlainGetIsCut) {
    // applies compares the method case-sensitively, so "get" is not cut, and any If-Range header
    // turns cutting off.
    const struct {
        std::string method;
        bool hasIfRange;
        bool applies;
    } cases[] = {
        {"GET", false, true}, {"GET", true, false}, {"HEAD", false, false}, {"get", false, false}, {"POST", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.applies, ByteRange::applies(c.method, c.hasIfRange)) << c.method << " " << c.hasIfRange;
    }
}

} // namespace
