/*
 * Adapts the application's HTTP client to the list fetcher. Each fetch copies the limits and the
 * caller's progress callback into a request, performs that request blocking, and maps the response
 * onto FetchedList.
 */
#include "app/adblock/HttpListFetcher.h"

#include "app/network/HttpFetch.h"

namespace orbelle::app {

adblock::FetchedList HttpListFetcher::fetch(const std::string& url, const Progress& progress) {
    HttpRequest request;
    request.url = url;
    request.maxRedirects = limits_.maxRedirects;
    request.connectTimeout = limits_.connectTimeout;
    request.lowSpeedBytesPerSecond = limits_.lowSpeedBytesPerSecond;
    request.lowSpeedTime = limits_.lowSpeedTime;
    request.maxBodyBytes = limits_.maxBodyBytes;
    request.progress = progress;
    HttpResponse response = HttpFetch::perform(request);

    adblock::FetchedList fetched;
    // An HTTP error status still counts as completed, because the answer arrived in full; every
    // other outcome leaves completed false and carries the error text.
    fetched.completed = response.outcome == HttpResponse::Outcome::Ok ||
                        response.outcome == HttpResponse::Outcome::HttpError;
    fetched.status = response.status;
    fetched.error = std::move(response.error);
    // The body is kept only when response.ok() holds, so a completed error answer comes back with
    // its status and an empty body.
    if (response.ok())
        fetched.body = std::move(response.body);
    return fetched;
}

} // namespace orbelle::app
