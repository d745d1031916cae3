#pragma once

#include "core/messaging/ExtensibleMessage.h"
#include "interfaces/core/core_types.h"

#include <cstdint>
#include <string>

namespace tidelink::service {

// Notices of the discovery threads. The ones the "discovery-callback" thread
// acts on carry position 0 the explorer id, 1 the service Description and
// 2 the Device.
class ExplorerMessage : public tidelink::base::ExtensibleMessage {
public:
    enum ExplorerMessageCode : int32_t {
        Dump = 2001,
        Publish = 2002,
        Unpublish = 2003,
        Resolve = 2004,
        Resolved = 2005,
        ResolvTimeout = 2006,
        CancelResolv = 2007,
        Found = 2008,
        Expired = 2009,
        ResolveComplete = 2010,
        Republish = 2011,
        ResolveCompleteHashedServiecs = 2012,
        Suspend = 2020,
        Resume = 2021,
        AnnounceRecvd = 2022,
        CloudDiscoveryRefresh = 2023,
    };

    explicit ExplorerMessage(int32_t code) : ExtensibleMessage(code) {}
    ExplorerMessage(int32_t code, const std::string& explorerId, const Description& service, const Device& device);
    ~ExplorerMessage() override;

    // The code's name, or "<Unknown ExplorerMessage>".
    const char* name() const override;
    static const char* nameOf(int32_t code) noexcept;
};

} // namespace tidelink::service
