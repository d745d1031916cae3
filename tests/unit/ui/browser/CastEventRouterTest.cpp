// Each cast event reaches the views it concerns, in order.

#include "ui/browser/screen/CastEventRouter.h"

#include "app/cast/CastSession.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using orbelle::app::CastEvent;
using orbelle::ui::CastEventRouter;
using Kind = CastEvent::Kind;

// Each case routes one event and compares the whole ordered list of view callbacks it triggered,
// so an extra, a missing or a reordered call fails that case.
TEST(CastEventRouterTest, EachKindReachesItsViews) {
    std::vector<std::string> calls;
    // record builds a no-argument callback that appends its own name; name is captured by value,
    // and calls by reference so every callback writes to the one shared log.
    auto record = [&calls](const char* name) { return [&calls, name] { calls.push_back(name); }; };
    // Views is filled by position, so the entries must follow the order of its fields; the last
    // one takes the event and logs its name, which is why every overlay case expects "overlay
    // Living room".
    const CastEventRouter router(CastEventRouter::Views{
        record("buttons"),
        record("row"),
        record("bottom bar"),
        record("reset bar"),
        record("redraw bar"),
        record("load question"),
        record("withdraw question"),
        record("retry"),
        record("load failed"),
        record("joined"),
        [&calls](const CastEvent& event) { calls.push_back("overlay " + event.name); },
    });
    struct Case {
        Kind kind;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {Kind::ButtonsChanged, {"buttons"}},
        {Kind::TableChanged, {"buttons", "row", "bottom bar"}},
        {Kind::InterfaceReset, {"buttons", "row", "reset bar"}},
        {Kind::ListReload, {"buttons", "row"}},
        {Kind::PlaybarRedraw, {"buttons", "row", "redraw bar"}},
        {Kind::LoadQuestion, {"load question"}},
        {Kind::QuestionWithdrawn, {"withdraw question"}},
        {Kind::RetryCast, {"retry"}},
        {Kind::LoadFailed, {"load failed"}},
        {Kind::Joined, {"joined"}},
        {Kind::Autoconnecting, {"overlay Living room"}},
        {Kind::Rejoining, {"overlay Living room"}},
        {Kind::Found, {"overlay Living room"}},
        {Kind::ConnectionError, {"overlay Living room"}},
        {Kind::InitializingError, {"overlay Living room"}},
        {Kind::NotOnWifi, {"overlay Living room"}},
    };
    for (const Case& c : cases) {
        // Tags any failure with the kind's integer value, since the loop runs every case under one
        // test.
        SCOPED_TRACE(static_cast<int>(c.kind));
        // Cleared each time so the comparison sees only the calls of this one event.
        calls.clear();
        router.route(CastEvent{c.kind, "Living room"});
        EXPECT_EQ(calls, c.calls);
    }
}

} // namespace
