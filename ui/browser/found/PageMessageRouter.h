#pragma once

#include "ui/browser/found/AddressFilter.h"
#include "ui/browser/found/FoundVideos.h"
#include "ui/browser/found/PageMessage.h"
#include "ui/browser/found/PageMessageLimits.h"
#include "ui/browser/found/PlaylistCapture.h"
#include "ui/browser/found/YoutubeTitle.h"
#include "ui/base/ScriptValue.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orbelle::ui {

// The page scripts' six messages and what each does to the found videos.
// Checks each body against its expected shape and drops it otherwise. A
// found video is made whole here, once: its address joined to the page
// (VideoAddress::absolute), the page, the page's referer and its list
// title. Main thread; it owns no state.
class PageMessageRouter {
public:
    // Where the video site's start, search and results pages are.
    struct Hosts {
        std::string videoSiteMobileHost;
        std::string videoSiteStreamHost;
        std::string mediaNetworkPlayerHost;
        static Hosts product();
    };

    // The main web view as the message found it.
    struct Page {
        // Its absolute address; empty when it has none.
        std::string address;
        // The address field's text.
        std::string fieldText;
        std::string title;
    };

    // A captured playlist and the frame and player the page scripts named
    // for it (empty when none): its web-server address, or none when
    // nothing was kept.
    using Capture = std::function<std::optional<std::string>(PlaylistCapture::File, std::string_view text,
                                                             std::string_view source)>;

    // What the screen does next, beyond the changed FoundVideos.
    struct Outcome {
        bool reloadTable = false;
        // The row marks no video as cast.
        bool clearSelection = false;
        // The cast video's record goes with its retries (only with
        // clearSelection).
        bool clearRetryFlags = false;
        // "iframes" was handled: the frames bar shows exactly when
        // iframeList exists.
        bool framesChanged = false;
        // "showAdtoast": the skip-ad prompt for the frame of this token (the
        // empty text when the body named none).
        std::optional<std::string> adToastFrame;
    };

    PageMessageRouter(Capture capture, Hosts hosts = Hosts::product(), AddressFilter filter = AddressFilter(),
                      PageMessageLimits limits = {}, YoutubeTitle titles = YoutubeTitle());

    Outcome handle(FoundVideos& found, std::string_view name, const ScriptValue& body, const Page& page) const;
    // The page's title changed: the found videos' list titles follow it.
    void retitle(FoundVideos& found, const std::string& pageTitle) const;

    // Whether the address is the video site's mobile start, search or
    // results page, where nothing found counts.
    bool isVideoSiteStartPage(std::string_view address) const;

private:
    // `source`: the frame and player named for a playlist's text; empty
    // when none.
    void playVideo(FoundVideos& found, const std::string& address, const Page& page, Outcome& outcome,
                   std::string_view source = {}) const;
    // A playlist the page's player loaded, as [address, master, master's
    // text]: what it offers (PlaylistOffer), none when nothing new.
    static std::optional<std::string> offeredPlaylist(const FoundVideos& found, const ScriptValue& body);
    // An address whose host is loopback, unspecified or link-local in any
    // spelling a URL parser reads, or cannot be placed, named by a page
    // that is not itself there.
    static bool pointsInside(const std::string& address, const Page& page);
    // A playlist text that names such an address in a line or a tag's URI,
    // or has a line the walk cannot place.
    static bool playlistPointsInside(std::string_view text, const Page& page);
    void tableOfContents(FoundVideos& found, const ScriptValue& body, const Page& page, Outcome& outcome) const;
    void iframes(FoundVideos& found, const ScriptValue& body, Outcome& outcome) const;
    // The value of a reported address (or a captured playlist's address).
    app::FoundVideo video(app::FoundVideo::Kind kind, std::string_view reported, const FoundVideos& found,
                          const Page& page) const;
    std::string listTitle(const app::FoundVideo& video, const std::string& pageTitle) const;
    // "playReferer" and "videoReferer": the page's and every found video's.
    static void setReferer(FoundVideos& found, const std::string& referer);
    // Decodes a data address's rest and captures it; none on a failed or
    // empty decoding, or a playlist that points inside the TV.
    std::optional<std::string> captureData(std::string_view encoded, const Page& page,
                                           std::string_view source = {}) const;
    bool keepsFrame(const std::string& address) const;

    Capture capture_;
    Hosts hosts_;
    AddressFilter filter_;
    PageMessageLimits limits_;
    YoutubeTitle titles_;
};

} // namespace orbelle::ui
