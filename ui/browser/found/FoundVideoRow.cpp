/*
 * Turns the row's inputs into what the row shows. Cases are checked in a fixed order: no video,
 * then a TV error on the selected video, then the selected video syncing or casting, then an offer
 * to cast. Each branch returns early, so every later case can assume the earlier conditions are
 * false.
 */
#include "ui/browser/found/FoundVideoRow.h"

namespace orbelle::ui {

FoundVideoRow::Content FoundVideoRow::content(const Inputs& inputs, const std::string& title,
                                              const std::string& shownDetail) {
    Content content;
    if (!inputs.hasVideo) {
        content.text = "No Videolink found to cast!";
        content.italic = true;
        // An empty string rather than none, so any detail shown before is cleared.
        content.detail = std::string();
        return content;
    }
    // A pending update outranks the TV's error: the row shows "Syncing" until the TV has taken the
    // video.
    if (inputs.isSelected && !inputs.pendingUpdate && inputs.tvError) {
        content.state = State::TvError;
        content.text = inputs.tvError->headline;
        content.colour = Colour::Error;
        // A click casts it again.
        content.image = Image::Play;
        content.highlightsOnTap = true;
        content.detail = inputs.tvError->reason;
        return content;
    }
    if (inputs.isSelected) {
        content.state = inputs.pendingUpdate ? State::Syncing : State::NowCasting;
        content.text = inputs.pendingUpdate ? "Syncing... Please wait." : "Now casting:";
        content.colour = inputs.pendingUpdate ? Colour::LightGrey : Colour::CastBlue;
        // The image is what a tap would do: pause what plays, play what
        // does not; while syncing, the other one.
        const bool pauseImage = inputs.isPlayingMedia != inputs.pendingUpdate;
        // Playing and not pending gives true != false, so Pause. Playing while pending gives true
        // != true, so Play. Neither branch sets a detail, so the shown detail stays.
        content.image = pauseImage ? Image::Pause : Image::Play;
        return content;
    }
    content.state = State::TapToCast;
    content.text = "Tap here to cast video:";
    content.colour = Colour::CastBlue;
    content.image = Image::Play;
    content.bold = true;
    content.highlightsOnTap = true;
    content.detail = title;
    // Redrawing with the title already shown does not animate it again.
    content.slideIn = title != shownDetail;
    content.blink = true;
    return content;
}

} // namespace orbelle::ui
