/*
 * Builds explorer notices with a fixed positional layout and gives each ExplorerMessage code a
 * printable name for logs.
 */
#include "core/registry/ExplorerMessage.h"

namespace tidelink::service {

ExplorerMessage::ExplorerMessage(int32_t code, const std::string& explorerId, const Description& service,
                                 const Device& device)
    : ExtensibleMessage(code) {
    // DiscoveryCallbackService::dispatch reads these back with the same indices and types, so the
    // two must change together.
    setPositional(0, explorerId);
    setPositional(1, service);
    setPositional(2, device);
}

ExplorerMessage::~ExplorerMessage() = default;

// The name follows the stored code, so a message built with an unlisted code prints the unknown
// placeholder.
const char* ExplorerMessage::name() const { return nameOf(getCode()); }

// Every branch returns a string literal with static storage, so callers may keep the pointer.
const char* ExplorerMessage::nameOf(int32_t code) noexcept {
    switch (code) {
    case Dump:
        return "Dump";
    case Publish:
        return "Publish";
    case Unpublish:
        return "Unpublish";
    case Resolve:
        return "Resolve";
    case Resolved:
        return "Resolved";
    case ResolvTimeout:
        return "ResolvTimeout";
    case CancelResolv:
        return "CancelResolv";
    case Found:
        return "Found";
    case Expired:
        return "Expired";
    case ResolveComplete:
        return "ResolveComplete";
    case Republish:
        return "Republish";
    case ResolveCompleteHashedServiecs:
        return "ResolveCompleteHashedServiecs";
    case Suspend:
        return "Suspend";
    case Resume:
        return "Resume";
    case AnnounceRecvd:
        return "AnnounceRecvd";
    case CloudDiscoveryRefresh:
        return "CloudDiscoveryRefresh";
    default:
        return "<Unknown ExplorerMessage>";
    }
}

} // namespace tidelink::service
