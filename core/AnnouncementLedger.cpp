/*
 * Tracks, per device uuid, the announcement names that are up and the one whose fetch recorded the
 * route. resolved() makes entries through entryFor(), recorded() marks a name that is already up,
 * and removed() drops a name and deletes the entry once it has neither names nor a route. A
 * creation stamp picks which unrouted device gives way when the map is full.
 */
#include "core/AnnouncementLedger.h"

#include <algorithm>

namespace tidelink::service {

AnnouncementLedger::AnnouncementLedger() : AnnouncementLedger(Limits()) {}

AnnouncementLedger::AnnouncementLedger(Limits limits) : limits_(limits) {}

AnnouncementLedger::Entry* AnnouncementLedger::entryFor(const std::string& uuid) {
    if (auto found = devices_.find(uuid); found != devices_.end()) {
        return &found->second;
    }
    // With maxDevices 2 holding A (since 1, routed) and B (since 2, unrouted), a third uuid evicts
    // B; with both routed it gets null.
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
    // Existing entries return above unchanged, so only creation stamps an entry.
    entry.since = ++sequence_;
    return &entry;
}

void AnnouncementLedger::resolved(const std::string& uuid, const std::string& name) {
    Entry* entry = entryFor(uuid);
    // A name already up keeps its place in the deque rather than moving to the back.
    if (entry == nullptr || std::find(entry->up.begin(), entry->up.end(), name) != entry->up.end()) {
        return;
    }
    entry->up.push_back(name);
    // A name dropped here stays in recordedFrom if it was the route.
    while (entry->up.size() > limits_.maxNamesPerDevice) {
        entry->up.pop_front();
    }
}

// Never creates an entry, so a device evicted or removed since its resolution records nothing.
bool AnnouncementLedger::recorded(const std::string& uuid, const std::string& name) {
    auto found = devices_.find(uuid);
    if (found == devices_.end()) {
        return false;
    }
    Entry& entry = found->second;
    if (std::find(entry.up.begin(), entry.up.end(), name) == entry.up.end()) {
        return false;
    }
    entry.recordedFrom = name;
    return true;
}

bool AnnouncementLedger::removed(const std::string& uuid, const std::string& name) {
    auto found = devices_.find(uuid);
    if (found == devices_.end()) {
        return false;
    }
    Entry& entry = found->second;
    std::erase(entry.up, name);
    // Judged after the erase, so a route name no longer up still matches.
    const bool itsRoute = entry.recordedFrom == name;
    if (itsRoute) {
        entry.recordedFrom.clear();
    }
    if (entry.up.empty() && entry.recordedFrom.empty()) {
        devices_.erase(found);
    }
    return itsRoute;
}

void AnnouncementLedger::clear() { devices_.clear(); }

} // namespace tidelink::service
