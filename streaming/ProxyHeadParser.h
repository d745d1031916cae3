#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orbelle::streaming {

// The request head of one TV connection, fed one line at a time (each line
// with its CR LF). The first line must be "GET /<target> HTTP/1.x"; a leading
// "dlnaproxy/" or "dlnaproxys/" of the target becomes "http://" or
// "https://". Of the header lines only the one named "Range" is kept.
class ProxyHeadParser {
public:
    enum class Step { ReadMore, Complete, Close };

    Step feed(std::string_view line);

    // Present once the request line was read: the origin URL to fetch, or a
    // path relative to the last absolute target.
    const std::optional<std::string>& target() const { return target_; }
    // The value of the Range header; empty when there is none.
    const std::string& range() const { return range_; }

    // The target of a request line with the proxy prefixes replaced, or
    // nothing when the line is not a GET request line.
    static std::optional<std::string> requestTarget(std::string_view line);

private:
    std::optional<std::string> target_;
    std::string range_;
};

} // namespace orbelle::streaming
