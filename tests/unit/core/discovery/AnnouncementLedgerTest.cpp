// Which announcement of a device gave the route recorded for it, as DNS-SD
// reports them come: resolutions, fetches back, removals.

#include "core/discovery/AnnouncementLedger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tidelink::service::AnnouncementLedger;

namespace {

// The four ledger calls a Step can replay; Clear ignores the uuid and name it is given.
enum class Op { Resolved, Recorded, Removed, Clear };
// The answer of Recorded (Record, Gone, AddressFull) and of Removed (true,
// false).
enum Answer { yes, no, full };

// One call to the ledger. The expected answer is checked only for Recorded and Removed: Resolved
// and Clear can fail only when the device count goes over the limit.
struct Step {
    Op op;
    std::string uuid;
    std::string name;
    // Left at no for Resolved and Clear steps, where firstWrongStep never replaces it, so those
    // steps match by construction.
    Answer expected = no;
    // Steps that leave this alone all share one address, which matters for the per-address share
    // in the second test.
    std::string address = "10.0.0.2";  // where Resolved found it
};

// A scenario and the limits its ledger is built with. Default-constructed limits keep the ledger's
// own defaults, which the last per-address case expects to be four devices per address.
struct Case {
    const char* name;
    std::vector<Step> steps;
    AnnouncementLedger::Limits limits{};
};

// Replays the steps; the first step whose answer differs, or -1.
int firstWrongStep(const Case& c) {
    // A fresh ledger for each case, so no routes or counts carry from one scenario into the next.
    AnnouncementLedger ledger(c.limits);
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const Step& step = c.steps[i];
        // Starting from the expected answer means only the operations that return something can
        // disagree.
        Answer answer = step.expected;
        switch (step.op) {
        case Op::Resolved:
            ledger.resolved(step.uuid, step.name, step.address);
            break;
        case Op::Recorded:
            // Maps each Recording value onto an Answer so the three outcomes can be written as
            // yes, no and full in the tables.
            switch (ledger.recorded(step.uuid, step.name)) {
            case AnnouncementLedger::Recording::Record:
                answer = yes;
                break;
            case AnnouncementLedger::Recording::Gone:
                answer = no;
                break;
            case AnnouncementLedger::Recording::AddressFull:
                answer = full;
                break;
            }
            break;
        case Op::Removed:
            answer = ledger.removed(step.uuid, step.name) ? yes : no;
            break;
        case Op::Clear:
            ledger.clear();
            break;
        }
        // The device limit is checked after every step, not only at the end, so an eviction that
        // comes one step too late is still caught at the step that overflowed.
        if (answer != step.expected || ledger.devices() > c.limits.maxDevices) {
            // The index of the failing step within the case, counted from zero. For example, if
            // the old removal in the second case took the route, this would return 4.
            return static_cast<int>(i);
        }
    }
    return -1;
}

TEST(AnnouncementLedger, OnlyTheRemovalOfTheAnnouncementWhoseRouteIsRecordedTakesIt) {
    const Op res = Op::Resolved;
    const Op rec = Op::Recorded;
    const Op rem = Op::Removed;
    AnnouncementLedger::Limits twoOfEach;
    twoOfEach.maxDevices = 2;
    twoOfEach.maxNamesPerDevice = 2;
    // Scenarios in which the steps run in order. In the full-ledger case, resolving TV3 would make
    // three devices against a limit of two, so TV2, the device without a recorded route, is the
    // one expected to go: its fetch gets no. TV4 later gets no as well, while TV1 keeps its route.
    // With two names per device, resolving C drops A, the oldest, so only C records.
    const std::vector<Case> cases = {
        {"the removal of the recorded announcement takes its route",
         {{res, "TV", "A"}, {rec, "TV", "A", yes}, {rem, "TV", "A", yes}}},
        {"back on new ports: the old removal after the new route is recorded takes nothing",
         {{res, "TV", "A"}, {rec, "TV", "A", yes}, {res, "TV", "B"}, {rec, "TV", "B", yes}, {rem, "TV", "A", no},
          {rem, "TV", "B", yes}}},
        {"the old removal before the new fetch is back takes the old route; the new one records",
         {{res, "TV", "A"}, {rec, "TV", "A", yes}, {res, "TV", "B"}, {rem, "TV", "A", yes}, {rec, "TV", "B", yes}}},
        {"a stale announcement resolved after the new one and failing its fetch takes nothing",
         {{res, "TV", "B"}, {res, "TV", "A"}, {rec, "TV", "B", yes}, {rem, "TV", "A", no}}},
        {"the fetch of an announcement that has gone records nothing",
         {{res, "TV", "A"}, {rem, "TV", "A", no}, {rec, "TV", "A", no}}},
        {"a removal of a name never resolved takes nothing", {{rem, "TV", "X", no}}},
        {"another device's removal takes nothing",
         {{res, "TV", "A"}, {rec, "TV", "A", yes}, {rem, "OTHER", "A", no}, {rem, "TV", "A", yes}}},
        {"after a clear, fetches of earlier announcements record nothing",
         {{res, "TV", "A"}, {Op::Clear, "", ""}, {rec, "TV", "A", no}, {res, "TV", "A"}, {rec, "TV", "A", yes}}},
        {"a full ledger makes room with a device whose route is not recorded",
         {{res, "TV1", "A"}, {rec, "TV1", "A", yes}, {res, "TV2", "B"}, {res, "TV3", "C"}, {rec, "TV2", "B", no},
          {rec, "TV3", "C", yes}, {res, "TV4", "D"}, {rec, "TV4", "D", no}, {rem, "TV1", "A", yes}},
         twoOfEach},
        {"the oldest announcement of a device goes first",
         {{res, "TV", "A"}, {res, "TV", "B"}, {res, "TV", "C"}, {rec, "TV", "A", no}, {rec, "TV", "C", yes}},
         twoOfEach},
    };
    // Every case runs even after one fails, and the case name is printed with the wrong step
    // index.
    for (const Case& c : cases) {
        EXPECT_EQ(firstWrongStep(c), -1) << c.name;
    }
}

// One host announcing devices of its own making gets its share of routes;
// devices at other addresses, and the ones it has, are not affected.
TEST(AnnouncementLedger, OneAddressHoldsRoutesOfItsShareOfDevices) {
    const Op res = Op::Resolved;
    const Op rec = Op::Recorded;
    const Op rem = Op::Removed;
    // Every device resolved at this host draws on one share, and the IPv6 form has a separate
    // share of its own.
    const std::string host = "10.0.0.66";
    const std::string v6host = "fe80::66%eth0";
    // Only the per-address share is changed here, so the overall device limit stays at its
    // default.
    AnnouncementLedger::Limits two;
    two.maxDevicesPerAddress = 2;
    // A share of zero, under which no route can be recorded at any address.
    AnnouncementLedger::Limits none;
    none.maxDevicesPerAddress = 0;
    // full is the AddressFull answer from recorded. A share is used only once a route is recorded:
    // three devices resolved at one host with a share of two can still record the third if the
    // first two never record. A removal gives its place to the next device.
    const std::vector<Case> cases = {
        {"past the share another device from the address is not recorded",
         {{res, "F1", "A", no, host}, {res, "F2", "B", no, host}, {res, "F3", "C", no, host},
          {rec, "F1", "A", yes}, {rec, "F2", "B", yes}, {rec, "F3", "C", full}},
         two},
        {"a device at another address is recorded beside a full one",
         {{res, "F1", "A", no, host}, {res, "F2", "B", no, host}, {rec, "F1", "A", yes}, {rec, "F2", "B", yes},
          {res, "TV", "T"}, {rec, "TV", "T", yes}},
         two},
        {"a device of a full address announced again keeps its route",
         {{res, "F1", "A", no, host}, {res, "F2", "B", no, host}, {rec, "F1", "A", yes}, {rec, "F2", "B", yes},
          {res, "F1", "A2", no, host}, {rec, "F1", "A2", yes}},
         two},
        {"a route that went makes room for the next device",
         {{res, "F1", "A", no, host}, {res, "F2", "B", no, host}, {res, "F3", "C", no, host},
          {rec, "F1", "A", yes}, {rec, "F2", "B", yes}, {rec, "F3", "C", full}, {rem, "F1", "A", yes},
          {rec, "F3", "C", yes}},
         two},
        {"only recorded routes count: fetches that found nothing take no share",
         {{res, "F1", "A", no, host}, {res, "F2", "B", no, host}, {res, "F3", "C", no, host},
          {rec, "F3", "C", yes}},
         two},
        {"a device moving to a full address is not recorded there",
         {{res, "F1", "A", no, host}, {res, "F2", "B", no, host}, {rec, "F1", "A", yes}, {rec, "F2", "B", yes},
          {res, "TV", "T"}, {rec, "TV", "T", yes}, {res, "TV", "T2", no, host}, {rec, "TV", "T2", full},
          {rem, "TV", "T", yes}},
         two},
        {"an IPv6 address has a share of its own",
         {{res, "F1", "A", no, v6host}, {res, "F2", "B", no, v6host}, {res, "F3", "C", no, v6host},
          {rec, "F1", "A", yes}, {rec, "F2", "B", yes}, {rec, "F3", "C", full}},
         two},
        {"a share of none records nothing", {{res, "TV", "T"}, {rec, "TV", "T", full}}, none},
        {"by default four devices share one address",
         {{res, "F1", "A", no, host}, {res, "F2", "B", no, host}, {res, "F3", "C", no, host},
          {res, "F4", "D", no, host}, {res, "F5", "E", no, host}, {rec, "F1", "A", yes}, {rec, "F2", "B", yes},
          {rec, "F3", "C", yes}, {rec, "F4", "D", yes}, {rec, "F5", "E", full}}},
    };
    // Each case is reported by name with the first step whose answer differed.
    for (const Case& c : cases) {
        EXPECT_EQ(firstWrongStep(c), -1) << c.name;
    }
}

} // namespace
