/*
 * Applies the proxy's URL rules through libcurl's URL parser. proxyAddress turns an origin URL
 * into the address the TV fetches, and escapeSlashes escapes its "%2f". urlToFetch undoes that
 * escape and keeps only http or https URLs with a host whose normalised form parses again through
 * originOf. rebuildRelative and originOf read scheme, host and port, using the scheme's default
 * port when none is named. Each parse yields a handle that UrlDeleter frees, and each part read is
 * copied out before libcurl's string is freed.
 */
#include "streaming/ProxyTarget.h"

#include "streaming/UrlHost.h"

#include <curl/curl.h>

#include <charconv>
#include <memory>

namespace orbelle::streaming {

namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// Gives nothing when libcurl cannot make a handle or rejects the text. With flags 0, a text
// without a scheme is rejected.
UrlHandle parse(std::string_view text) {
    UrlHandle url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), 0) != CURLUE_OK) {
        return nullptr;
    }
    return url;
}

// Copies the part into a std::string and releases libcurl's copy with curl_free; a part the URL
// lacks gives nothing.
std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned int flags = 0) {
    char* value = nullptr;
    if (curl_url_get(url, which, &value, flags) != CURLUE_OK || !value) {
        return std::nullopt;
    }
    std::string copy(value);
    curl_free(value);
    return copy;
}

// Lowers ASCII letters only; every other byte, UTF-8 included, is left unchanged.
std::string lowerCase(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// prefix must already be lower case, because only the text's side is lowered.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && lowerCase(std::string(text.substr(0, prefix.size()))) == prefix;
}

// Replaces non-overlapping matches from left to right: "%252f%252f" becomes "%2f%2f".
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    size_t start = 0;
    for (size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, start)) {
        out.append(text.substr(start, at - start)).append(to);
        start = at + from.size();
    }
    out.append(text.substr(start));
    return out;
}

// The scheme is compared in lower case, so "HTTP" counts; any scheme other than http and https
// gives nothing.
std::optional<std::string> webScheme(CURLU* url) {
    auto scheme = part(url, CURLUPART_SCHEME);
    if (!scheme) {
        return std::nullopt;
    }
    *scheme = lowerCase(*scheme);
    if (*scheme != "http" && *scheme != "https") {
        return std::nullopt;
    }
    return scheme;
}

} // namespace

bool ProxyTarget::isAbsolute(std::string_view target) { return UrlHost::httpScheme(target).has_value(); }

std::optional<std::string> ProxyTarget::rebuildRelative(std::string_view relative, std::string_view lastAbsolute) {
    UrlHandle url = parse(lastAbsolute);
    if (!url) {
        return std::nullopt;
    }
    auto scheme = webScheme(url.get());
    auto host = part(url.get(), CURLUPART_HOST);
    auto port = part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host || !port) {
        return std::nullopt;
    }
    return *scheme + "://" + *host + ":" + *port + "/" + std::string(relative);
}

std::optional<std::string> ProxyTarget::urlToFetch(std::string_view target) {
    // Turns each "%252f" of a proxy address back into the "%2f" its origin URL had; escapeSlashes
    // only ever writes the lower-case form.
    UrlHandle url = parse(replaceAll(target, "%252f", "%2f"));
    if (!url || !webScheme(url.get())) {
        return std::nullopt;
    }
    auto host = part(url.get(), CURLUPART_HOST);
    if (!host || host->empty()) {
        return std::nullopt;
    }
    // A host whose escapes decode to control characters comes out as a URL
    // that no parser reads again, and so has no origin to check or to relay.
    auto fetched = part(url.get(), CURLUPART_URL);
    if (!fetched || !originOf(*fetched)) {
        return std::nullopt;
    }
    return fetched;
}

std::optional<Origin> ProxyTarget::originOf(std::string_view text) {
    UrlHandle url = parse(text);
    if (!url) {
        return std::nullopt;
    }
    auto scheme = webScheme(url.get());
    auto host = part(url.get(), CURLUPART_HOST);
    auto port = part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host || host->empty() || !port) {
        return std::nullopt;
    }
    Origin origin{*scheme, lowerCase(*host), 0};
    // from_chars into a uint16_t fails for a port above 65535, and any trailing byte also gives
    // nothing.
    auto [end, error] = std::from_chars(port->data(), port->data() + port->size(), origin.port);
    if (error != std::errc() || end != port->data() + port->size()) {
        return std::nullopt;
    }
    return origin;
}

// Unlike originOf, this neither checks nor lowers the scheme, and it leaves the port out.
std::optional<std::string> ProxyTarget::schemeAndHost(std::string_view text) {
    UrlHandle url = parse(text);
    if (!url) {
        return std::nullopt;
    }
    auto scheme = part(url.get(), CURLUPART_SCHEME);
    auto host = part(url.get(), CURLUPART_HOST);
    if (!scheme || !host) {
        return std::nullopt;
    }
    return *scheme + "://" + *host;
}

std::string ProxyTarget::loggable(std::string_view url) {
    // When there is neither "?" nor "#", the cut is npos and the whole URL is kept.
    size_t cut = url.find_first_of("?#");
    return std::string(url.substr(0, cut));
}

std::optional<std::string> ProxyTarget::proxyAddress(std::string_view originUrl, std::string_view proxyHost,
                                                     uint16_t proxyPort, SlashEncoding encoding) {
    std::string rest;
    if (startsWithIgnoringCase(originUrl, "http://")) {
        rest = "dlnaproxy/" + std::string(originUrl.substr(7));
    } else if (startsWithIgnoringCase(originUrl, "https://")) {
        rest = "dlnaproxys/" + std::string(originUrl.substr(8));
    } else {
        return std::nullopt;
    }
    // A uint16_t has at most five digits, so eight bytes always suffice and the error is not
    // checked.
    char port[8];
    auto [end, error] = std::to_chars(port, port + sizeof port, proxyPort);
    (void)error;
    std::string address = "http://" + std::string(proxyHost) + ":" + std::string(port, end) + "/" + rest;
    return encoding == SlashEncoding::Escaped ? escapeSlashes(address) : address;
}

std::string ProxyTarget::escapeSlashes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Both following characters must exist, so a "%2" at the very end is copied unchanged; a
        // match consumes all three characters.
        if (text[i] == '%' && i + 2 < text.size() && text[i + 1] == '2' && (text[i + 2] == 'f' || text[i + 2] == 'F')) {
            out += "%252f";
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace orbelle::streaming
