/*
 * Builds one handler per connection from the accepted transport's peer address, and destroys it
 * when the server releases it.
 */
#include "core/registry/DeviceManagerConnection.h"

#include "core/registry/ConnectionPeer.h"

namespace tidelink::service {

DeviceManagerIf* DeviceManagerConnection::Factory::getHandler(const apache::thrift::TConnectionInfo& connection) {
    return new DeviceManagerConnection(service_, ConnectionPeer::peerAddressOf(connection.transport));
}

void DeviceManagerConnection::Factory::releaseHandler(DeviceManagerIf* handler) { delete handler; }

} // namespace tidelink::service
