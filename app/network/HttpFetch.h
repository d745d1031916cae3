#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orbelle::app {

// One request of the application side's HTTP client (the ad-block lists,
// the hand-off's probes, the neighbour probe, the related-apps listing and
// its icons). Only http and https, also after redirects; TLS is verified.
struct HttpRequest {
    std::string url;
    // "GET" or "HEAD".
    std::string method = "GET";
    // Whole header lines, "Name: value". These, the agent, the referer and
    // the range are left out when they hold a control character.
    std::vector<std::string> headers;
    // Sent only when not empty.
    std::string userAgent;
    std::string referer;
    // The Range header's byte range ("0-1"), sent only when not empty.
    std::string range;
    long maxRedirects = 5;
    std::chrono::milliseconds connectTimeout{15000};
    // The whole request, connect included; zero for no bound.
    std::chrono::milliseconds totalTimeout{0};
    // Below this many bytes a second for lowSpeedTime, the request fails;
    // zero for no check.
    long lowSpeedBytesPerSecond = 0;
    std::chrono::seconds lowSpeedTime{0};
    // A longer body ends the request as TooLarge.
    std::size_t maxBodyBytes = 16u << 20;
    // Ends the request once the final answer's headers are in (the body of a
    // server that ignores Range is never read).
    bool stopAfterHeaders = false;
    // Called with (received, expected or 0) at most ten times a second;
    // returning false cancels the request.
    std::function<bool(std::uint64_t received, std::uint64_t expected)> progress;
};

struct HttpResponse {
    enum class Outcome {
        Ok,         // a 2xx answer, body complete (or headers only when asked)
        HttpError,  // the final answer was not 2xx (status holds it)
        TooLarge,   // the body passed maxBodyBytes
        TimedOut,
        Cancelled,  // progress returned false
        Failed,     // no answer: refused, unreachable, TLS, bad address, ...
    };
    Outcome outcome = Outcome::Failed;
    long status = 0;
    std::string contentType;
    std::string body;
    std::string effectiveUrl;
    // The system error of a failed connect (ENETUNREACH, ECONNREFUSED, ...).
    int osErrno = 0;
    // libcurl's words for a failure; empty when Ok.
    std::string error;

    bool ok() const { return outcome == Outcome::Ok; }
};

// Blocking; call it from a worker, never from the main thread. Safe from
// several threads at once.
class HttpFetch {
public:
    static HttpResponse perform(const HttpRequest& request);
};

} // namespace orbelle::app
