#pragma once

// The seam between the DNS-SD helper's rules and the daemon it talks to.
// AvahiBackend is the real one; tests drive the helper through their own.

#include "platform/linux/BonjourHelperRules.h"

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace tideplay {

// Everything one resolution learnt so far, merged over its lookups.
struct ResolvedAnnouncement {
    std::string name;
    std::string host;
    // From the SRV record.
    uint16_t port = 0;
    std::vector<ResolvedAddress> addresses;
    std::vector<std::string> txtEntries;
    // Lookups of this resolution still running: a later call may add addresses.
    bool moreToCome = false;
};

class BonjourHelperBackend {
public:
    // Transport protocols of a sighting.
    static constexpr int32_t kIpv4 = 0;
    static constexpr int32_t kIpv6 = 1;
    using RegistrationId = uint64_t;

    // Told on the loop thread, always with the helper's lock held. The
    // backend never lets an exception out of these into its C callers.
    class Events {
    public:
        // The daemon answers, also from within `open` when it already runs;
        // `again` after it had gone away.
        virtual void onDaemonRunning(bool again) = 0;
        virtual void onDaemonLost() = 0;
        virtual void onBrowseEvent(const std::string& name, int32_t interfaceIndex, int32_t protocol,
                                   bool removed) = 0;
        // Once per lookup that found something, with all found so far.
        virtual void onResolved(const ResolvedAnnouncement& announcement) = 0;
        // The resolution ended without finding anything.
        virtual void onResolveFailed(const std::string& name, const std::string& reason) = 0;
        virtual void onRegistrationFailed(RegistrationId id, bool collision, const std::string& reason) = 0;

    protected:
        ~Events() = default;
    };

    virtual ~BonjourHelperBackend() = default;

    // Every call below is made with the helper's lock held; `iterate`
    // releases it while it waits.
    virtual bool open(Events& events, std::mutex& lock, std::string& error) = 0;
    virtual bool daemonRunning() const = 0;
    // One pass: waits at most `timeoutMs` for events and delivers them.
    // False once `quit` was called or the loop broke.
    virtual bool iterate(int timeoutMs) = 0;
    // Makes a waiting `iterate` return false at once.
    virtual void quit() = 0;
    // Releases every daemon object; the backend can be opened again.
    virtual void close() = 0;

    // `subtype` empty: the plain type.
    virtual bool browse(const std::string& type, const std::string& subtype, std::string& error) = 0;
    virtual void stopBrowse() = 0;
    // Looks the instance up over each transport of `protocols` (empty: every
    // transport), for an address of either family, in place of any
    // resolution of the name still running.
    virtual bool resolve(const std::string& name, const std::string& type, const std::set<int32_t>& protocols,
                         std::string& error) = 0;
    // Ends the resolution of the name, if one is running, without a word.
    virtual void cancelResolve(const std::string& /*name*/) {}
    virtual bool addRegistration(const std::string& name, const std::string& type, const std::string& subtype,
                                 const std::vector<std::string>& txtEntries, uint16_t port, RegistrationId& id,
                                 std::string& error) = 0;
    virtual void removeRegistration(RegistrationId id) = 0;
};

} // namespace tideplay
