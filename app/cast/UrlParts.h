#pragma once

// The parts of an absolute URL, over libcurl's URL parser: what the
// hand-off reads of the page's and the video's addresses.

#include <optional>
#include <string>

namespace orbelle::app {

class UrlParts {
public:
    // Nothing when the text is not an absolute URL.
    static std::optional<UrlParts> parse(const std::string& url);

    std::string scheme;
    std::string host;
    // As written; empty when the URL names none.
    std::string port;
    // As written, "/" at least.
    std::string path;
    // "<host>" or "<host>:<port>".
    std::string authority() const { return port.empty() ? host : host + ":" + port; }
};

} // namespace orbelle::app
