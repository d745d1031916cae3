/*
 * Classifies an opened URI by its text alone: file URIs, http(s) addresses with a "//" part, the
 * program's own "orbelle…" schemes, or foreign ones. decide reads the scheme up to the first
 * colon. It uses schemeOf only for the http(s) test, and webAddress, through replaceAll, to
 * rewrite its own schemes to http or https.
 */
#include "app/shell/UrlOpening.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace orbelle::app {

namespace {
constexpr std::pair<std::string_view, std::string_view> kSchemeRewrites[] = {
    {"orbelle://", "http://"},
    {"orbelles://", "https://"},
    {"orbelle-pro://", "http://"},
    {"orbelle-pros://", "https://"},
};

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}
} // namespace

std::string UrlOpening::webAddress(std::string_view uri) {
    std::string text(uri);
    for (const auto& [from, to] : kSchemeRewrites)
        replaceAll(text, from, to);
    return text;
}

std::string UrlOpening::schemeOf(std::string_view uri) {
    const auto colon = uri.find(':');
    if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(uri[0])))
        return {};
    const std::string_view scheme = uri.substr(0, colon);
    const bool letters = std::all_of(scheme.begin(), scheme.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    });
    return letters ? std::string(scheme) : std::string();
}

UrlOpening::Decision UrlOpening::decide(std::string_view uri) {
    const auto colon = uri.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return {Kind::Foreign, {}};
    const std::string_view scheme = uri.substr(0, colon);
    if (scheme == "file")
        return {Kind::File, {}};
    std::string lowered = schemeOf(uri);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // A web address typed on the command line opens as our own schemes'.
    if (lowered == "http" || lowered == "https") {
        const std::string_view rest = uri.substr(colon + 1);
        if (rest.size() > 2 && rest.starts_with("//"))
            return {Kind::Web, lowered + std::string(uri.substr(colon))};
        return {Kind::Foreign, {}};
    }
    if (scheme.substr(0, 7) != "orbelle")
        return {Kind::Foreign, {}};
    // "scheme:/..." and "scheme://host" have a path (an empty one counts);
    // "scheme:x" has none.
    const std::string_view rest = uri.substr(colon + 1);
    if (rest.empty() || rest.front() != '/')
        return {Kind::Opaque, {}};
    return {Kind::Web, webAddress(uri)};
}

} // namespace orbelle::app
