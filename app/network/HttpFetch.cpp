/*
 * Runs one blocking libcurl transfer per HttpRequest and fills an HttpResponse. perform builds an
 * easy handle, copies the request's options onto it and gives a Transfer to the body, header and
 * progress callbacks. Those callbacks share the response being filled, plus flags recording why a
 * transfer was stopped. Afterwards the status, content type, final URL and system error are read,
 * and the return code together with the flags picks the Outcome.
 */
#include "app/network/HttpFetch.h"

#include "sdk/cpp/base/HeaderValue.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace orbelle::app {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// What the callbacks share with perform().
struct Transfer {
    const HttpRequest& request;
    HttpResponse& response;
    CURL* curl = nullptr;
    bool tooLarge = false;
    bool headersDone = false;
    bool locationSeen = false;
    Clock::time_point lastProgress{};
};

bool isRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    // Returning fewer bytes than given makes libcurl abort with a write error. Example: with the
    // default limit of 16 << 20 = 16777216 bytes, a body at 16777000 plus a 500-byte chunk gives
    // 16777500, which is over the limit, so the chunk is refused.
    if (transfer.response.body.size() + bytes > transfer.request.maxBodyBytes) {
        transfer.tooLarge = true;
        return 0;
    }
    transfer.response.body.append(data, bytes);
    return bytes;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    const std::string_view line(data, bytes);
    // Every response, each redirect and interim 1xx answer included, begins with a status line.
    // Location is forgotten there, so it only counts for the response it belongs to.
    if (line.rfind("HTTP/", 0) == 0) {
        transfer.locationSeen = false;
        return bytes;
    }
    if (line.size() >= 9 && curl_strnequal(line.data(), "location:", 9))
        transfer.locationSeen = true;
    // Only the empty line that ends a response's headers can end the transfer here, and only when
    // stopAfterHeaders is set.
    const bool blank = line == "\r\n" || line == "\n";
    if (!blank || !transfer.request.stopAfterHeaders)
        return bytes;
    long status = 0;
    curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status);
    const bool followed = transfer.request.maxRedirects > 0 && isRedirect(status) && transfer.locationSeen;
    // Interim answers below 200, and redirects that curl will follow, are passed through, so the
    // stop waits for the final response's headers.
    if (status < 200 || followed)
        return bytes;
    // The final answer's headers are in: end here, before any body byte.
    transfer.headersDone = true;
    // Returning 0 makes curl fail with CURLE_WRITE_ERROR, which perform counts as finished because
    // headersDone is set.
    return 0;
}

int onProgress(void* user, curl_off_t expected, curl_off_t received, curl_off_t, curl_off_t) {
    auto& transfer = *static_cast<Transfer*>(user);
    const auto now = Clock::now();
    // Throttled to one call per 100 ms. lastProgress starts at the clock's epoch, so the first
    // call always passes. A false from progress is only seen on a call that gets through.
    if (now - transfer.lastProgress < kProgressInterval)
        return 0;
    transfer.lastProgress = now;
    const bool go_on = transfer.request.progress(static_cast<std::uint64_t>(received), static_cast<std::uint64_t>(expected));
    // A nonzero return aborts the transfer with CURLE_ABORTED_BY_CALLBACK, which perform reports
    // as Cancelled.
    return go_on ? 0 : 1;
}

void initialiseOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

HttpResponse HttpFetch::perform(const HttpRequest& request) {
    initialiseOnce();
    HttpResponse response;
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
        response.error = "cannot make a request";
        return response;
    }
    Transfer transfer{request, response, curl.get()};
    CURL* handle = curl.get();

    // Header text with a control character would add lines of its own
    // (a page names the referer): it is left out whole.
    std::unique_ptr<curl_slist, ListDeleter> headers;
    for (const auto& line : request.headers)
        if (tidelink::base::isHeaderValue(line))
            headers.reset(curl_slist_append(headers.release(), line.c_str()));
    const auto sent = [](const std::string& value) { return !value.empty() && tidelink::base::isHeaderValue(value); };

    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (request.maxRedirects > 0) {
        curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(handle, CURLOPT_MAXREDIRS, request.maxRedirects);
    }
    // HEAD is done by asking for no body; any other method string leaves curl's default GET.
    if (request.method == "HEAD")
        curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    if (headers)
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    if (sent(request.userAgent))
        curl_easy_setopt(handle, CURLOPT_USERAGENT, request.userAgent.c_str());
    if (sent(request.referer))
        curl_easy_setopt(handle, CURLOPT_REFERER, request.referer.c_str());
    if (sent(request.range))
        curl_easy_setopt(handle, CURLOPT_RANGE, request.range.c_str());
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectTimeout.count()));
    if (request.totalTimeout.count() > 0)
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(request.totalTimeout.count()));
    if (request.lowSpeedBytesPerSecond > 0) {
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, request.lowSpeedBytesPerSecond);
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.lowSpeedTime.count()));
    }
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    if (request.progress) {
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
    }
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);

    const CURLcode code = curl_easy_perform(handle);

    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
    const char* contentType = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &contentType) == CURLE_OK && contentType)
        response.contentType = contentType;
    const char* effective = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        response.effectiveUrl = effective;
    long osErrno = 0;
    curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &osErrno);
    response.osErrno = static_cast<int>(osErrno);

    // A write error counts as finished only when onHeader stopped the transfer on purpose. A
    // refused body chunk leaves headersDone false and falls through to TooLarge. Example: a 404
    // under stopAfterHeaders ends at its blank line and gives HttpError with status 404.
    const bool finished = code == CURLE_OK || (code == CURLE_WRITE_ERROR && transfer.headersDone);
    if (finished) {
        if (response.status >= 200 && response.status < 300) {
            response.outcome = HttpResponse::Outcome::Ok;
            return response;
        }
        response.outcome = HttpResponse::Outcome::HttpError;
    } else if (transfer.tooLarge) {
        response.outcome = HttpResponse::Outcome::TooLarge;
    } else if (code == CURLE_OPERATION_TIMEDOUT) {
        response.outcome = HttpResponse::Outcome::TimedOut;
    } else if (code == CURLE_ABORTED_BY_CALLBACK) {
        response.outcome = HttpResponse::Outcome::Cancelled;
    } else {
        response.outcome = HttpResponse::Outcome::Failed;
    }
    // Reached for every outcome but Ok. The buffer's detailed text is preferred to the generic
    // text for the code.
    response.error = errorText[0] ? errorText : curl_easy_strerror(code);
    return response;
}

} // namespace orbelle::app
