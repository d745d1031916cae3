#include "app/cast/CastMetadata.h"

#include <nlohmann/json.hpp>

namespace orbelle::app {

std::string CastMetadata::pageTitle(const std::string& pageAddress) {
    const auto schemeEnd = pageAddress.find("://");
    if (schemeEnd == std::string::npos || schemeEnd == 0)
        return {};
    const std::string scheme = pageAddress.substr(0, schemeEnd);
    std::string rest = pageAddress.substr(schemeEnd + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = rest.rfind('@'); at != std::string::npos)
        rest = rest.substr(at + 1);
    std::string host = rest;
    if (!rest.empty() && rest.front() == '[') {
        host = rest.substr(0, rest.find(']') + 1);
    } else if (const auto colon = rest.find(':'); colon != std::string::npos) {
        host = rest.substr(0, colon);
    }
    if (host.empty())
        return {};
    return scheme + "://" + host;
}

std::string CastMetadata::forVideo(const std::string& pageAddress, const std::string& description) {
    nlohmann::json object = {
        {"title", pageTitle(pageAddress)},
        {"description", description},
        {"noreplay", true},
    };
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<std::string> CastMetadata::titleOf(const std::string& metadata) {
    const auto object = nlohmann::json::parse(metadata, nullptr, false);
    if (!object.is_object())
        return std::nullopt;
    const auto title = object.find("title");
    if (title == object.end() || !title->is_string())
        return std::nullopt;
    return title->get<std::string>();
}

} // namespace orbelle::app
