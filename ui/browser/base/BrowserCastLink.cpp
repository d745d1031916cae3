/*
 * Forwards the browser screen's page and application events to the attached cast session, as
 * recorded events or lifecycle calls. Without a session, the foreground and background calls go to
 * the device-search hooks instead, and the other events do nothing. It holds no session of its own
 * and only points at the one attached.
 */
#include "ui/browser/base/BrowserCastLink.h"

#include "sdk/cpp/base/MainThreadCheck.h"

#include "app/cast/CastSession.h"
#include "ui/cast/MediaControls.h"

namespace orbelle::ui {

const app::CastState& BrowserCastLink::state() const {
    TIDELINK_MAIN_THREAD_ONLY();
    // Built once, so callers get a reference that stays valid while no session is attached.
    static const app::CastState nothingFound;
    return session_ ? session_->state() : nothingFound;
}

void BrowserCastLink::startSearch() {
    // Linux asks for no local-network permission first: the search starts
    // whether or not the intro ran.
    if (search_.start)
        search_.start();
}

void BrowserCastLink::pageLeft() {
    if (session_)
        session_->recordEvent({app::CastRecord::Event::Kind::PageLeft});
}

void BrowserCastLink::pageStarted() {
    // A new page's start records a Forgotten event.
    if (session_)
        session_->recordEvent({app::CastRecord::Event::Kind::Forgotten});
}

void BrowserCastLink::becameActive() {
    if (session_)
        session_->recordEvent({app::CastRecord::Event::Kind::BecameActive});
}

void BrowserCastLink::willEnterForeground() {
    TIDELINK_MAIN_THREAD_ONLY();
    if (session_)
        session_->willEnterForeground();
    else if (search_.resume)
        search_.resume();
}

void BrowserCastLink::didEnterBackground() {
    TIDELINK_MAIN_THREAD_ONLY();
    if (session_) {
        // The session also lets the selected TV's status go.
        session_->didEnterBackground();
    } else if (search_.close) {
        search_.close();
    }
}

void BrowserCastLink::relayoutControls() {
    if (mediaControls_)
        mediaControls_->updateTableViewPrepare();
}

bool BrowserCastLink::mayHaveMediaLoaded() const {
    TIDELINK_MAIN_THREAD_ONLY();
    // False when no session is attached.
    return session_ && session_->mayHaveMediaLoaded();
}

} // namespace orbelle::ui
