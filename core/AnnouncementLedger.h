#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>

namespace tidelink::service {

// Which DNS-SD announcement of another device gave the route the router
// holds for it. A device that comes back on new ports announces itself
// under a new instance name, and the old name's removal may come after the
// new one was resolved and recorded: only the removal of the announcement
// whose route is recorded takes that route away, and a fetch of an
// announcement that has gone records nothing.
//
// Plain data: the explorer serialises the calls.
class AnnouncementLedger {
public:
    struct Limits {
        // Devices followed at once; past it, one without a recorded route
        // makes room, else the new one is not followed (and not recorded).
        size_t maxDevices = 512;
        // Announcements up at once per device; the oldest goes first.
        size_t maxNamesPerDevice = 8;
    };

    AnnouncementLedger();
    explicit AnnouncementLedger(Limits limits);

    // An announcement of the device was resolved; its fetch follows.
    void resolved(const std::string& uuid, const std::string& name);
    // The fetch of the announcement is back with services: true when it
    // may record the device's route (the announcement is still up), which
    // is from then on the route of this announcement.
    bool recorded(const std::string& uuid, const std::string& name);
    // The announcement went: true when the route recorded for the device is
    // the one it gave, which the caller then takes away.
    bool removed(const std::string& uuid, const std::string& name);
    // Nothing is followed any more: the routes were taken or expired.
    void clear();

    size_t devices() const { return devices_.size(); }

private:
    struct Entry {
        std::deque<std::string> up;
        std::string recordedFrom;
        uint64_t since = 0;
    };

    // The entry of the device, made when there is room; null otherwise.
    Entry* entryFor(const std::string& uuid);

    Limits limits_;
    std::map<std::string, Entry> devices_;
    uint64_t sequence_ = 0;
};

} // namespace tidelink::service
