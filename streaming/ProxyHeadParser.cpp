/*
 * Parses a TV's request head one line at a time. feed refuses any line that lacks a final CR LF,
 * is not valid UTF-8, or holds a stray CR, LF or NUL. It takes the first line as the request line
 * through requestTarget, keeps only the Range value from the header lines after it, and answers
 * Complete at the empty line.
 */
#include "streaming/ProxyHeadParser.h"

#include "streaming/HttpText.h"
#include "sdk/cpp/base/Utf8.h"

#include <array>
#include <cstdint>

namespace orbelle::streaming {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kMethod = "GET /";
constexpr std::array<std::string_view, 2> kVersions = {" HTTP/1.0\r\n", " HTTP/1.1\r\n"};

} // namespace

std::optional<std::string> ProxyHeadParser::requestTarget(std::string_view line) {
    if (!line.starts_with(kMethod)) {
        return std::nullopt;
    }
    std::string_view rest = line.substr(kMethod.size());
    bool versioned = false;
    for (std::string_view version : kVersions) {
        if (rest.ends_with(version)) {
            rest.remove_suffix(version.size());
            versioned = true;
            break;
        }
    }
    // The target must be a single token: "GET /a b HTTP/1.1" leaves a space inside it and is
    // refused.
    if (!versioned || rest.find_first_of(" \t\r\n") != std::string_view::npos) {
        return std::nullopt;
    }
    std::string target;
    if (rest.starts_with("dlnaproxy/")) {
        target = "http://" + std::string(rest.substr(10));
    } else if (rest.starts_with("dlnaproxys/")) {
        target = "https://" + std::string(rest.substr(11));
    } else {
        target = std::string(rest);
    }
    return target;
}

ProxyHeadParser::Step ProxyHeadParser::feed(std::string_view line) {
    if (!line.ends_with(kLineEnd) || !tidelink::base::isValidUtf8(line)) {
        return Step::Close;
    }
    // A bare CR, LF or NUL inside a line would carry a header of its own
    // upstream.
    if (line.substr(0, line.size() - kLineEnd.size()).find_first_of(std::string_view("\r\n\0", 3)) !=
        std::string_view::npos) {
        return Step::Close;
    }
    if (line == kLineEnd) {
        // An empty line that comes before any request line closes the connection instead of
        // completing it.
        return target_ ? Step::Complete : Step::Close;
    }
    if (!target_) {
        target_ = requestTarget(line);
        return target_ && !target_->empty() ? Step::ReadMore : Step::Close;
    }
    std::string_view header = line.substr(0, line.size() - kLineEnd.size());
    size_t colon = header.find(':');
    // A later Range line replaces an earlier one, so the last one read counts.
    if (colon != std::string_view::npos && equalsIgnoringCase(header.substr(0, colon), "range")) {
        range_ = std::string(trimmedOfSpaces(header.substr(colon + 1)));
    }
    return Step::ReadMore;
}

} // namespace orbelle::streaming
