#include "streaming/ByteRange.h"

#include "streaming/HttpText.h"

#include <charconv>
#include <limits>

namespace orbelle::streaming {

namespace {

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// Digits only; a number too large for 64 bits saturates: it lies past the
// end of any file all the same.
std::optional<uint64_t> position(std::string_view digits) {
    if (digits.empty()) {
        return std::nullopt;
    }
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    uint64_t value = 0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return result.ec == std::errc::result_out_of_range ? kMax : value;
}

std::string decimal(uint64_t value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

} // namespace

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
    const std::string_view spec = trimmedOfSpaces(header.substr(equals + 1));
    if (spec.find(',') != std::string_view::npos) {
        return whole;
    }
    const size_t dash = spec.find('-');
    if (dash == std::string_view::npos) {
        return whole;
    }
    const std::string_view firstText = spec.substr(0, dash);
    const std::string_view lastText = spec.substr(dash + 1);

    if (firstText.empty()) {
        const auto suffix = position(lastText);
        if (!suffix) {
            return whole;
        }
        if (*suffix == 0 || fileSize == 0) {
            return unsatisfiable;
        }
        return ByteRange{Kind::Part, fileSize - std::min(*suffix, fileSize), fileSize - 1};
    }
    const auto first = position(firstText);
    const auto last = lastText.empty() ? std::optional<uint64_t>(kMax) : position(lastText);
    if (!first || !last || *last < *first) {
        return whole;
    }
    if (*first >= fileSize) {
        return unsatisfiable;
    }
    return ByteRange{Kind::Part, *first, std::min(*last, fileSize - 1)};
}

uint64_t ByteRange::length(uint64_t fileSize) const {
    switch (kind) {
    case Kind::Whole:
        return fileSize;
    case Kind::Part:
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
