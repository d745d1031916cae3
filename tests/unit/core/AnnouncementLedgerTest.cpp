// Which announcement of a device gave the route recorded for it, as DNS-SD
// reports them come: resolutions, fetches back, removals.

#include "core/AnnouncementLedger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tidelink::service::AnnouncementLedger;

namespace {

// Replays scripted DNS-SD event sequences against an AnnouncementLedger and checks that only the
// removal of the announcement whose route was recorded for a device reports taking it. Each Case
// is a list of Steps run in order on a fresh ledger built from the case's Limits. Resolved and
// Clear steps return nothing, while Recorded and Removed steps return a bool that is compared with
// the step's expected answer. firstWrongStep gives the index of the first step that answers
// wrongly or leaves more devices than the limit allows, so a failing case points at its step.
enum class Op { Resolved, Recorded, Removed, Clear };

struct Step {
    Op op;
    std::string uuid;
    std::string name;
    bool expected = false;  // the answer of Recorded and Removed
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    // Left default-constructed unless a case supplies limits, so most cases run under the ledger's
    // default bounds.
    AnnouncementLedger::Limits limits{};
};

// Replays the steps; the first step whose answer differs, or -1.
int firstWrongStep(const Case& c) {
    AnnouncementLedger ledger(c.limits);
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const Step& step = c.steps[i];
        // Starting from the expected value lets Resolved and Clear, which return nothing, pass the
        // answer check, so only the device bound can fail them.
        bool answer = step.expected;
        switch (step.op) {
        case Op::Resolved:
            ledger.resolved(step.uuid, step.name);
            break;
        case Op::Recorded:
            answer = ledger.recorded(step.uuid, step.name);
            break;
        case Op::Removed:
            answer = ledger.removed(step.uuid, step.name);
            break;
        case Op::Clear:
            ledger.clear();
            break;
        }
        // The device bound is checked after every step, so a resolution that overfills the ledger
        // fails at that step even though it returns nothing.
        if (answer != step.expected || ledger.devices() > c.limits.maxDevices) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

TEST(AnnouncementLedger, OnlyTheRemovalOfTheAnnouncementWhoseRouteIsRecordedTakesIt) {
    const Op res = Op::Resolved;
    const Op rec = Op::Recorded;
    const Op rem = Op::Removed;
    // Two devices and two names per device let the last two cases reach both bounds within a few
    // steps.
    AnnouncementLedger::Limits twoOfEach;
    twoOfEach.maxDevices = 2;
    twoOfEach.maxNamesPerDevice = 2;
    // In the full-ledger case, TV3's resolution finds TV1 recorded and TV2 not, so TV2 goes and
    // its fetch records nothing. Once TV1 and TV3 are both recorded, TV4's fetch records nothing
    // and TV1's route is still there to remove. With two names per device, resolving C drops A, so
    // A's fetch records nothing.
    const std::vector<Case> cases = {
        {"the removal of the recorded announcement takes its route",
         {{res, "TV", "A"}, {rec, "TV", "A", true}, {rem, "TV", "A", true}}},
        {"back on new ports: the old removal after the new route is recorded takes nothing",
         {{res, "TV", "A"}, {rec, "TV", "A", true}, {res, "TV", "B"}, {rec, "TV", "B", true}, {rem, "TV", "A", false},
          {rem, "TV", "B", true}}},
        {"the old removal before the new fetch is back takes the old route; the new one records",
         {{res, "TV", "A"}, {rec, "TV", "A", true}, {res, "TV", "B"}, {rem, "TV", "A", true}, {rec, "TV", "B", true}}},
        {"a stale announcement resolved after the new one and failing its fetch takes nothing",
         {{res, "TV", "B"}, {res, "TV", "A"}, {rec, "TV", "B", true}, {rem, "TV", "A", false}}},
        {"the fetch of an announcement that has gone records nothing",
         {{res, "TV", "A"}, {rem, "TV", "A", false}, {rec, "TV", "A", false}}},
        {"a removal of a name never resolved takes nothing", {{rem, "TV", "X", false}}},
        {"another device's removal takes nothing",
         {{res, "TV", "A"}, {rec, "TV", "A", true}, {rem, "OTHER", "A", false}, {rem, "TV", "A", true}}},
        {"after a clear, fetches of earlier announcements record nothing",
         {{res, "TV", "A"}, {Op::Clear, "", ""}, {rec, "TV", "A", false}, {res, "TV", "A"}, {rec, "TV", "A", true}}},
        {"a full ledger makes room with a device whose route is not recorded",
         {{res, "TV1", "A"}, {rec, "TV1", "A", true}, {res, "TV2", "B"}, {res, "TV3", "C"}, {rec, "TV2", "B", false},
          {rec, "TV3", "C", true}, {res, "TV4", "D"}, {rec, "TV4", "D", false}, {rem, "TV1", "A", true}},
         twoOfEach},
        {"the oldest announcement of a device goes first",
         {{res, "TV", "A"}, {res, "TV", "B"}, {res, "TV", "C"}, {rec, "TV", "A", false}, {rec, "TV", "C", true}},
         twoOfEach},
    };
    // Every case runs even after one fails, and each failure message names its case.
    for (const Case& c : cases) {
        EXPECT_EQ(firstWrongStep(c), -1) << c.name;
    }
}

} // namespace
