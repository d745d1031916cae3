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
// announcement that has gone records nothing. One address holds routes of a
// few devices at most: a host that announces made-up devices fills only its
// own share.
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
        // Devices whose recorded routes name one address; past it, another
        // device announced from there is not recorded.
        size_t maxDevicesPerAddress = 4;
    };

    // What becomes of a fetch that is back with services.
    enum class Recording {
        Record,      // its route is from now on the device's
        Gone,        // the announcement has gone: nothing is recorded
        AddressFull, // its address holds routes of its share of other devices
    };

    AnnouncementLedger();
    explicit AnnouncementLedger(Limits limits);

    // An announcement of the device was resolved at the address (the one
    // its route names); its fetch follows.
    void resolved(const std::string& uuid, const std::string& name, const std::string& address);
    // The fetch of the announcement is back with services: whether it may
    // record the device's route, which is then the route of this
    // announcement.
    Recording recorded(const std::string& uuid, const std::string& name);
    // The announcement went: true when the route recorded for the device is
    // the one it gave, which the caller then takes away.
    bool removed(const std::string& uuid, const std::string& name);
    // Nothing is followed any more: the routes were taken or expired.
    void clear();

    size_t devices() const { return devices_.size(); }

private:
    struct Announcement {
        std::string name;
        std::string address;
    };
    struct Entry {
        std::deque<Announcement> up;
        std::string recordedFrom;
        std::string recordedAddress;
        uint64_t since = 0;
    };

    // The entry of the device, made when there is room; null otherwise.
    Entry* entryFor(const std::string& uuid);
    // Devices other than `uuid` whose recorded routes name the address.
    size_t othersRecordedAt(const std::string& address, const std::string& uuid) const;

    Limits limits_;
    std::map<std::string, Entry> devices_;
    uint64_t sequence_ = 0;
};

} // namespace tidelink::service
