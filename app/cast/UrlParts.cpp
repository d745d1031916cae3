/*
 * Reads the scheme, host, port and path of a URL through libcurl's URL handle, which the deleter
 * frees on every return. A part libcurl reports as missing gets a default, and the URL is refused
 * when its scheme or host is empty.
 */
#include "app/cast/UrlParts.h"

#include <curl/curl.h>

#include <memory>

namespace orbelle::app {
namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

std::optional<std::string> part(CURLU* url, CURLUPart which) {
    char* text = nullptr;
    if (curl_url_get(url, which, &text, 0) != CURLUE_OK || !text)
        return std::nullopt;
    std::string value = text;
    curl_free(text);
    return value;
}

} // namespace

std::optional<UrlParts> UrlParts::parse(const std::string& url) {
    UrlHandle handle(curl_url());
    // Schemes libcurl cannot fetch are still parsed.
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    UrlParts parts;
    parts.scheme = part(handle.get(), CURLUPART_SCHEME).value_or("");
    parts.host = part(handle.get(), CURLUPART_HOST).value_or("");
    parts.port = part(handle.get(), CURLUPART_PORT).value_or("");
    parts.path = part(handle.get(), CURLUPART_PATH).value_or("/");
    if (parts.scheme.empty() || parts.host.empty())
        return std::nullopt;
    return parts;
}

} // namespace orbelle::app
