/*
 * Thrift handler factory that makes one DeviceManagerConnection per accepted connection, bound to
 * the shared service and that connection's peer address, and deletes it on release.
 */
#include "core/DeviceManagerConnection.h"

#include "core/ConnectionPeer.h"

namespace tidelink::service {

DeviceManagerIf* DeviceManagerConnection::Factory::getHandler(const apache::thrift::TConnectionInfo& connection) {
    return new DeviceManagerConnection(service_, ConnectionPeer::peerAddressOf(connection.transport));
}

void DeviceManagerConnection::Factory::releaseHandler(DeviceManagerIf* handler) { delete handler; }

} // namespace tidelink::service
