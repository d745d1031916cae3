#pragma once

#include "ui/browser/AddressFilter.h"
#include "ui/browser/FoundVideos.h"
#include "ui/browser/PageMessageLimits.h"
#include "ui/browser/PlaylistCapture.h"
#include "ui/base/ScriptValue.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orbelle::ui {

// The page scripts' six messages and what each does to the found videos.
// Checks each body against its expected shape and drops it otherwise.
// Main thread; it owns no state.
class PageMessageRouter {
public:
    // The message names, in the order the scripts register them.
    static constexpr const char* kMessageNames[] = {
        "didFetchTableOfContents", "videoReferer", "iframes", "playVideo", "playReferer", "showAdtoast",
    };

    // Where the video site's start, search and results pages are.
    struct Hosts {
        std::string videoSiteMobileHost;
        std::string videoSiteStreamHost;
        std::string mediaNetworkPlayerHost;
        static Hosts product();
    };

    // A captured playlist: its web-server address, or none when nothing was
    // written.
    using Capture = std::function<std::optional<std::string>(PlaylistCapture::File, std::string_view text)>;

    // What the screen does next, beyond the changed FoundVideos.
    struct Outcome {
        bool reloadTable = false;
        // selectedVideo and selectedVideoCopy := -1.
        bool clearSelection = false;
        // tryProxy and tryHls := false.
        bool clearRetryFlags = false;
        // "iframes" was handled: the frames bar shows exactly when
        // iframeList exists.
        bool framesChanged = false;
        // "showAdtoast": the skip-ad prompt for the frame of this token (the
        // empty text when the body named none).
        std::optional<std::string> adToastFrame;
    };

    PageMessageRouter(Capture capture, Hosts hosts = Hosts::product(), AddressFilter filter = AddressFilter(),
                      PageMessageLimits limits = {});

    // mainViewAddress: the main web view's absolute address (empty when it
    // has none).
    Outcome handle(FoundVideos& found, std::string_view name, const ScriptValue& body,
                   std::string_view mainViewAddress) const;

    // Whether the address is the video site's mobile start, search or
    // results page, where nothing found counts.
    bool isVideoSiteStartPage(std::string_view address) const;

private:
    void playVideo(FoundVideos& found, const std::string& address, Outcome& outcome) const;
    void tableOfContents(FoundVideos& found, const ScriptValue& body, Outcome& outcome) const;
    void iframes(FoundVideos& found, const ScriptValue& body, Outcome& outcome) const;
    // Decodes a data address's rest and captures it; none on a failed or
    // empty decoding.
    std::optional<std::string> captureData(std::string_view encoded) const;
    bool keepsFrame(const std::string& address) const;

    Capture capture_;
    Hosts hosts_;
    AddressFilter filter_;
    PageMessageLimits limits_;
};

} // namespace orbelle::ui
