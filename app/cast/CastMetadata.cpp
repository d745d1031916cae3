/*
 * Builds and reads the small JSON text that goes with a media source handed to a TV.
 */
#include "app/cast/CastMetadata.h"

#include "sdk/cpp/base/AddressSplit.h"

#include <nlohmann/json.hpp>

namespace orbelle::app {

std::string CastMetadata::pageTitle(const std::string& pageAddress) {
    const auto split = tidelink::base::AddressSplit::of(pageAddress);
    if (!split || split->scheme.empty() || split->host.empty())
        return {};
    return std::string(split->scheme) + "://" + std::string(split->host);
}

std::string CastMetadata::forVideo(const std::string& pageAddress, const std::string& description) {
    nlohmann::json object = {
        {"title", pageTitle(pageAddress)},
        {"description", description},
        {"noreplay", true},
    };
    // With the replace handler, invalid UTF-8 in the description turns into replacement characters
    // instead of throwing.
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<std::string> CastMetadata::titleOf(const std::string& metadata) {
    // Parsing without exceptions gives a discarded value on bad text, which is not an object.
    const auto object = nlohmann::json::parse(metadata, nullptr, false);
    if (!object.is_object())
        return std::nullopt;
    const auto title = object.find("title");
    if (title == object.end() || !title->is_string())
        return std::nullopt;
    return title->get<std::string>();
}

} // namespace orbelle::app
