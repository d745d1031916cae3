#pragma once

#include "platform/linux/BonjourHelperBackend.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

struct AvahiSimplePoll;
struct AvahiClient;
struct AvahiServiceBrowser;
struct AvahiServiceResolver;
struct AvahiEntryGroup;

namespace tideplay {

// The DNS-SD helper's backend over the native avahi-client library, on an
// avahi_simple_poll loop whose poll step releases the helper's lock. The
// client is made with AVAHI_CLIENT_NO_FAIL: without a daemon it waits for
// one, and when the daemon goes away the client is made again, so the
// helper can browse and register anew once it answers.
class AvahiBackend : public BonjourHelperBackend {
public:
    AvahiBackend();
    ~AvahiBackend() override;
    AvahiBackend(const AvahiBackend&) = delete;
    AvahiBackend& operator=(const AvahiBackend&) = delete;

    bool open(Events& events, std::mutex& lock, std::string& error) override;
    bool daemonRunning() const override { return daemonRunning_; }
    bool iterate(int timeoutMs) override;
    void quit() override;
    void close() override;

    bool browse(const std::string& type, const std::string& subtype, std::string& error) override;
    void stopBrowse() override;
    bool resolve(const std::string& name, const std::string& type, const std::set<int32_t>& protocols,
                 std::string& error) override;
    void cancelResolve(const std::string& name) override;
    bool addRegistration(const std::string& name, const std::string& type, const std::string& subtype,
                         const std::vector<std::string>& txtEntries, uint16_t port, RegistrationId& id,
                         std::string& error) override;
    void removeRegistration(RegistrationId id) override;

    // Trampolines of the C callbacks (public only for their C linkage).
    struct Callbacks;

private:
    struct PendingResolve {
        std::vector<AvahiServiceResolver*> resolvers;
        ResolvedAnnouncement merged;
        bool found = false;
        std::string lastError;
    };

    bool makeClient(std::string& error);
    // Frees every daemon object but the poll.
    void dropClientObjects();
    // Frees the lookup and tells what the resolution found so far, or how it
    // ended once it was the last.
    void finishResolver(AvahiServiceResolver* resolver, const std::string& name, bool found);
    std::string clientError() const;

    Events* events_ = nullptr;
    AvahiSimplePoll* poll_ = nullptr;
    AvahiClient* client_ = nullptr;
    AvahiServiceBrowser* browser_ = nullptr;
    std::map<std::string, PendingResolve> resolves_;
    std::map<RegistrationId, AvahiEntryGroup*> groups_;
    RegistrationId nextId_ = 1;
    bool daemonRunning_ = false;
    bool lostOnce_ = false;
    bool reconnect_ = false;
    bool quit_ = false;
};

} // namespace tideplay
