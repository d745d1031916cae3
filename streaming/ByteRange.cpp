/*
 * Turns a request's Range header into one ByteRange for a file of known size, and writes the
 * Content-Range value back. forRequest trims the header and checks its unit. parseSet splits the
 * range set on commas and hands each element to parseSpec, which reads its numbers with position.
 * A single spec is then clamped to the file. Nothing is shared between calls; decimal renders the
 * numbers that contentRange needs.
 */
#include "streaming/ByteRange.h"

#include "streaming/HttpText.h"

#include <charconv>
#include <limits>
#include <vector>

namespace orbelle::streaming {

namespace {

// Serves both as the value of a number too large to hold and as the open end of a "<first>-" spec.
constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// Digits only; a number too large for 64 bits saturates: it lies past the
// end of any file all the same.
std::optional<uint64_t> position(std::string_view digits) {
    // An empty text is no number, so a "-" with no suffix length fails in parseSpec.
    if (digits.empty()) {
        return std::nullopt;
    }
    // from_chars stops at the first non-digit, so without this loop "12a" would read as 12.
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    uint64_t value = 0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // With only digits left, out of range is the one error from_chars can give. For example,
    // "99999999999999999999" exceeds 2^64−1 and yields kMax.
    return result.ec == std::errc::result_out_of_range ? kMax : value;
}

std::string decimal(uint64_t value) {
    // Twenty digits hold the largest uint64_t, so 24 chars always suffice.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// One range-spec: "<first>-[<last>]", or "-<suffix length>" (first absent).
struct Spec {
    std::optional<uint64_t> first;
    uint64_t last = kMax;
};

std::optional<Spec> parseSpec(std::string_view text) {
    const size_t dash = text.find('-');
    if (dash == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view firstText = text.substr(0, dash);
    const std::string_view lastText = text.substr(dash + 1);
    if (firstText.empty()) {
        const auto suffix = position(lastText);
        // For a suffix spec, `last` holds a length, not a position: "-500" gives {none, 500}.
        return suffix ? std::optional<Spec>(Spec{std::nullopt, *suffix}) : std::nullopt;
    }
    const auto first = position(firstText);
    // An open end such as "100-" takes kMax, which forRequest clamps to the file's last byte.
    const auto last = lastText.empty() ? std::optional<uint64_t>(kMax) : position(lastText);
    // A reversed range such as "5-3" makes the whole set fail.
    if (!first || !last || *last < *first) {
        return std::nullopt;
    }
    return Spec{first, *last};
}

// The specs of a range set: a comma-separated list whose empty elements
// are skipped; none when any element does not parse or none is left.
std::optional<std::vector<Spec>> parseSet(std::string_view set) {
    std::vector<Spec> specs;
    while (true) {
        const size_t comma = set.find(',');
        // Trimming lets " 0-99 , " parse. An element of only spaces, or nothing between ",,", is
        // skipped rather than refused.
        const std::string_view element = trimmedOfSpaces(set.substr(0, comma));
        if (!element.empty()) {
            const auto spec = parseSpec(element);
            if (!spec) {
                return std::nullopt;
            }
            specs.push_back(*spec);
        }
        if (comma == std::string_view::npos) {
            break;
        }
        set.remove_prefix(comma + 1);
    }
    if (specs.empty()) {
        return std::nullopt;
    }
    return specs;
}

} // namespace

bool ByteRange::applies(std::string_view method, bool hasIfRange) { return method == "GET" && !hasIfRange; }

ByteRange ByteRange::forRequest(std::optional<std::string_view> rangeHeader, uint64_t fileSize) {
    const ByteRange whole{};
    const ByteRange unsatisfiable{Kind::Unsatisfiable};
    if (!rangeHeader) {
        return whole;
    }
    const std::string_view header = trimmedOfSpaces(*rangeHeader);
    const size_t equals = header.find('=');
    if (equals == std::string_view::npos || !equalsIgnoringCase(trimmedOfSpaces(header.substr(0, equals)), "bytes")) {
        return whole;
    }
    const auto specs = parseSet(header.substr(equals + 1));
    // The subtractions below need fileSize ≥ 1. That is why an empty file returns before them.
    if (!specs || specs->size() != 1 || fileSize == 0) {
        return whole;
    }
    const Spec& spec = specs->front();
    if (!spec.first) {
        if (spec.last == 0) {
            return unsatisfiable;
        }
        // For a 1000-byte file, "-300" gives 700–999. A suffix of "-5000" is capped at 1000,
        // giving 0–999.
        return ByteRange{Kind::Part, fileSize - std::min(spec.last, fileSize), fileSize - 1};
    }
    if (*spec.first >= fileSize) {
        return unsatisfiable;
    }
    // For a 1000-byte file, "500-" gives 500–999, and "0-99" stays 0–99.
    return ByteRange{Kind::Part, *spec.first, std::min(spec.last, fileSize - 1)};
}

uint64_t ByteRange::length(uint64_t fileSize) const {
    switch (kind) {
    case Kind::Whole:
        return fileSize;
    case Kind::Part:
        // Both ends are inclusive: 0–99 is 100 bytes.
        return last - first + 1;
    case Kind::Unsatisfiable:
        return 0;
    }
    return 0;
}

std::string ByteRange::contentRange(uint64_t fileSize) const {
    switch (kind) {
    case Kind::Whole:
        return {};
    case Kind::Part:
        return "bytes " + decimal(first) + "-" + decimal(last) + "/" + decimal(fileSize);
    case Kind::Unsatisfiable:
        return "bytes */" + decimal(fileSize);
    }
    return {};
}

} // namespace orbelle::streaming
