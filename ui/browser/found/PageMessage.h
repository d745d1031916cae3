#pragma once

// The page scripts' messages: one table of names that the scripts are
// registered under and that the router reads back, and what a message may
// weigh.

#include "ui/browser/found/PageMessageLimits.h"

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace orbelle::ui {

enum class PageMessage { TableOfContents, VideoReferer, Iframes, PlayVideo, PlayReferer, ShowAdToast };

// In the order the scripts register them.
inline constexpr std::array<std::pair<PageMessage, std::string_view>, 6> kPageMessageNames = {{
    {PageMessage::TableOfContents, "didFetchTableOfContents"},
    {PageMessage::VideoReferer, "videoReferer"},
    {PageMessage::Iframes, "iframes"},
    {PageMessage::PlayVideo, "playVideo"},
    {PageMessage::PlayReferer, "playReferer"},
    {PageMessage::ShowAdToast, "showAdtoast"},
}};

constexpr std::string_view pageMessageName(PageMessage message) {
    for (const auto& [known, name] : kPageMessageNames)
        if (known == message)
            return name;
    return {};
}

// None for a name no script posts.
constexpr std::optional<PageMessage> pageMessageNamed(std::string_view name) {
    for (const auto& [message, known] : kPageMessageNames)
        if (known == name)
            return message;
    return std::nullopt;
}

} // namespace orbelle::ui
