/*
 * Tracks, per device uuid, the announcements now up and the one whose route was recorded, so
 * resolutions, fetch results and removals arriving out of order cannot install or remove the wrong
 * route. Entries are made by resolved, consulted by recorded, and dropped by removed once neither
 * an announcement nor a recorded route remains.
 */
#include "core/discovery/AnnouncementLedger.h"

#include <algorithm>

namespace tidelink::service {

AnnouncementLedger::AnnouncementLedger() : AnnouncementLedger(Limits()) {}

AnnouncementLedger::AnnouncementLedger(Limits limits) : limits_(limits) {}

AnnouncementLedger::Entry* AnnouncementLedger::entryFor(const std::string& uuid) {
    if (auto found = devices_.find(uuid); found != devices_.end()) {
        return &found->second;
    }
    // When full, the entry with the lowest since value among those without a recorded route is
    // evicted; if every entry has a recorded route, the new device gets no entry and null is
    // returned.
    if (devices_.size() >= limits_.maxDevices) {
        // A device whose route was recorded keeps its place.
        auto oldest = devices_.end();
        for (auto it = devices_.begin(); it != devices_.end(); ++it) {
            if (it->second.recordedFrom.empty() && (oldest == devices_.end() || it->second.since < oldest->second.since)) {
                oldest = it;
            }
        }
        if (oldest == devices_.end()) {
            return nullptr;
        }
        devices_.erase(oldest);
    }
    Entry& entry = devices_[uuid];
    // since comes from one counter for all entries, so a lower value means an earlier creation; a
    // device already present returns early and keeps its value.
    entry.since = ++sequence_;
    return &entry;
}

void AnnouncementLedger::resolved(const std::string& uuid, const std::string& name, const std::string& address) {
    Entry* entry = entryFor(uuid);
    // With no entry, or an announcement of the same name already up, nothing changes, so a name
    // keeps the address it was first resolved at.
    if (entry == nullptr ||
        std::any_of(entry->up.begin(), entry->up.end(), [&](const Announcement& a) { return a.name == name; })) {
        return;
    }
    entry->up.push_back({name, address});
    while (entry->up.size() > limits_.maxNamesPerDevice) {
        entry->up.pop_front();
    }
}

size_t AnnouncementLedger::othersRecordedAt(const std::string& address, const std::string& uuid) const {
    return static_cast<size_t>(std::count_if(devices_.begin(), devices_.end(), [&](const auto& device) {
        return device.first != uuid && !device.second.recordedFrom.empty() && device.second.recordedAddress == address;
    }));
}

AnnouncementLedger::Recording AnnouncementLedger::recorded(const std::string& uuid, const std::string& name) {
    auto found = devices_.find(uuid);
    if (found == devices_.end()) {
        return Recording::Gone;
    }
    Entry& entry = found->second;
    auto up = std::find_if(entry.up.begin(), entry.up.end(), [&](const Announcement& a) { return a.name == name; });
    if (up == entry.up.end()) {
        return Recording::Gone;
    }
    // The device's own recorded route is not counted, so re-recording at its own address is never
    // refused; with the default limit of 4 and four other devices recorded there, the answer is
    // AddressFull.
    if (othersRecordedAt(up->address, uuid) >= limits_.maxDevicesPerAddress) {
        return Recording::AddressFull;
    }
    entry.recordedFrom = name;
    entry.recordedAddress = up->address;
    return Recording::Record;
}

bool AnnouncementLedger::removed(const std::string& uuid, const std::string& name) {
    auto found = devices_.find(uuid);
    if (found == devices_.end()) {
        return false;
    }
    Entry& entry = found->second;
    std::erase_if(entry.up, [&](const Announcement& a) { return a.name == name; });
    const bool itsRoute = entry.recordedFrom == name;
    if (itsRoute) {
        entry.recordedFrom.clear();
        entry.recordedAddress.clear();
    }
    // An entry stays while any announcement is up or a route is still recorded for it.
    if (entry.up.empty() && entry.recordedFrom.empty()) {
        devices_.erase(found);
    }
    return itsRoute;
}

void AnnouncementLedger::clear() { devices_.clear(); }

} // namespace tidelink::service
