#pragma once

#include "ui/cast/TvReport.h"

#include <optional>
#include <string>

namespace orbelle::ui {

// The one row of the found-video table: what it says, in which colour and
// with which image, for the found video (if any) and the TV's state.
class FoundVideoRow {
public:
    enum class State {
        NoVideo,
        // The row is the selected video and the TV is still taking it.
        Syncing,
        // The row is the selected video on the TV.
        NowCasting,
        // The row is the selected video and the TV reports an error.
        TvError,
        TapToCast,
    };
    enum class Colour { Black, LightGrey, CastBlue, Error };
    enum class Image { None, Play, Pause };

    struct Inputs {
        bool hasVideo = false;
        // The row's video is the one the connected TV was given.
        bool isSelected = false;
        bool isPlayingMedia = false;
        bool pendingUpdate = false;
        // What the connected TV last reported went wrong.
        std::optional<TvReport::Error> tvError = {};
    };

    struct Content {
        State state = State::NoVideo;
        std::string text;
        Colour colour = Colour::Black;
        Image image = Image::None;
        bool bold = false;
        bool italic = false;
        bool highlightsOnTap = false;
        // The detail text to show; none keeps what is shown.
        std::optional<std::string> detail;
        // The new detail slides in from the bottom (0.2 s).
        bool slideIn = false;
        // The text blinks once (fades to 0.2 and back).
        bool blink = false;
    };

    // title: the video's list title (only read when the row offers the
    // video); shownDetail: the detail text shown so far.
    static Content content(const Inputs& inputs, const std::string& title, const std::string& shownDetail);
};

} // namespace orbelle::ui
