#pragma once

#include <functional>

namespace orbelle::app {

// What a hand-over of a media source does besides stopping the TV and
// handing it the source two seconds later.
struct HandOverOptions {
    // The found videos wait for the TV: picking is held ("Syncing...")
    // from the hand-over until the TV took the source, failed it or the
    // load question came, or a later hand-over, Stop or Disconnect ended
    // it; the rows redraw, and with "playbar" on the playback bar too.
    bool holdsPicking = true;
    // "Video loaded?" six seconds after the source was set, once per cast.
    bool asksIfLoaded = true;
    // The same item handed anew (a file that grew while the TV had it):
    // once the TV plays it, it goes on from where it was.
    bool keepsPosition = false;
    // Asked once the stop's pause is over, before the source is sent: false
    // withdraws the hand-over and nothing is sent (a later cast was asked
    // for, or what the source names changed meanwhile). None: wanted.
    std::function<bool()> stillWanted = {};
    // The hand-over failed: the TV reported an error for its source or
    // refused it, a whole CastSessionLimits::handOverBound passed without
    // the TV settling it, preparing it or being sent anything, or it still
    // prepared it at CastSessionLimits::tvPreparingBound. Called once on the main queue, and never
    // once the TV settled it, it was stopped or withdrawn, or a later
    // hand-over replaced it. A found video's failure goes through its
    // record instead.
    std::function<void()> failed = {};

    // A found video of the page.
    static HandOverOptions foundVideo() { return {true, true}; }
    // A local item: neither.
    static HandOverOptions localMedia() { return {false, false}; }
};

} // namespace orbelle::app
