#pragma once

namespace orbelle::app {

// What a hand-over of a media source does besides stopping the TV and
// handing it the source two seconds later.
struct HandOverOptions {
    // The found videos wait for the TV: picking is held ("Syncing...")
    // from the hand-over until the TV took the source, failed it or the
    // load question came; the rows redraw, and with "playbar" on the
    // playback bar too.
    bool holdsPicking = true;
    // "Video loaded?" six seconds after the source was set, once per cast.
    bool asksIfLoaded = true;

    // A found video of the page.
    static HandOverOptions foundVideo() { return {true, true}; }
    // A local item: neither.
    static HandOverOptions localMedia() { return {false, false}; }
};

} // namespace orbelle::app
