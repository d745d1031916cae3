/*
 * Formats one connection event as a single line and logs it at info level under the caller's tag.
 * connectionLogText builds the text from the transport, the event word, the devices and the
 * service id, and logConnectionId only emits it. A null transport is accepted.
 */
#include "sdk/cpp/core/ConnectionLog.h"

#include "sdk/cpp/base/Logger.h"
#include "sdk/cpp/core/TTidelinkTransport.h"

namespace {

// Any code outside the four ConnectionEvent values prints as "unknown".
const char* eventWord(int32_t event) {
    switch (event) {
    case tidelink::service::CONNECTION_INCOMING:
        return "incoming";
    case tidelink::service::CONNECTION_OUTGOING:
        return "outgoing";
    case tidelink::service::CONNECTION_TRANSFERRING:
        return "transferring";
    case tidelink::service::CONNECTION_FAILED:
        return "failed";
    default:
        return "unknown";
    }
}

} // namespace

namespace tidelink::service {

std::string connectionLogText(const TTidelinkTransport* transport, int32_t event, const Description& service,
                              const std::string& fromDevice, const std::string& toDevice, const std::string& extra) {
    // With a null transport, channel and id read "null" and security reads "unsecured", so the
    // line is still complete.
    std::string channel = transport ? transport->getChannel() : "null";
    std::string connectionId = transport ? transport->getConnectionId() : "null";
    const char* security = transport && transport->isSecure() ? "secured" : "unsecured";
    return std::string(eventWord(event)) + " " + channel + ":" + security + " connection:" + connectionId +
           " from device:" + fromDevice + " for service:" + service.sid + " to device:" + toDevice + " " + extra;
}

void logConnectionId(const char* tag, const TTidelinkTransport* transport, int32_t event, const Description& service,
                     const std::string& fromDevice, const std::string& toDevice, const std::string& extra) {
    // The line carries the caller's module tag.
    const char* kLogTag = tag;
    // Passing the text through "%s" keeps a '%' in a device name or in extra from being read as a
    // format directive.
    TPLOGI("%s", connectionLogText(transport, event, service, fromDevice, toDevice, extra).c_str());
}

} // namespace tidelink::service
