#pragma once

#include "core/servers/TTidelinkAuthenticatedTransport.h"

#include <functional>
#include <memory>
#include <string>

namespace tidelink::service {

// The accepting side of every connection that reaches an external server.
// The client must name a service this process hosts, starts and lets the
// network reach; anything else is answered 404 as not hosted here.
class CoreTTidelinkTransport : public TTidelinkAuthenticatedTransport {
public:
    explicit CoreTTidelinkTransport(std::shared_ptr<TTransport> client);
    ~CoreTTidelinkTransport() override;

    // Throws TTidelinkTransportError (404) for a service that is not
    // hosted, not started or LOCAL.
    bool validateClient() override;
    // No accepted connection has an associated transport: asking for one
    // is answered 400.
    void openAssociatedTransport() override;
    // Reads the hosted service's record in this process's router instead
    // of asking the registrar over a connection of its own.
    bool doesServiceNeedAuthenticatedExternalEncryption(const std::string& sid) override;

    // Called once the request head is in, before it is judged.
    void onRequestReceived(std::function<void()> hook) { requestReceived_ = std::move(hook); }

private:
    std::function<void()> requestReceived_;
};

} // namespace tidelink::service
