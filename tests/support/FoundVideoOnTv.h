#pragma once

// A found video whose hand-over began, as the screens that show it see the
// session: no splash on the TV, the video recorded afresh and its row
// marked. What a test of those screens starts from.

#include "app/cast/CastSession.h"

namespace orbelletest {

inline void foundVideoOnTv(orbelle::app::CastSession& session, const orbelle::app::FoundVideo& video) {
    session.localMediaChosen(false);
    session.castFoundVideo(video);
    session.recordEvent({orbelle::app::CastRecord::Event::Kind::HandedOver});
}

} // namespace orbelletest
