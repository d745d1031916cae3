/*
 * Provides the registrar's Thrift server event hooks. Only preServe acts, posting RegistrarUp to
 * the main thread, and no per-connection context is kept.
 */
#include "core/registry/RegistrarEventHandler.h"

#include "core/messaging/MessageableThread.h"
#include "core/messaging/SystemMessage.h"

namespace tidelink::service {

using tidelink::base::SystemMessage;

RegistrarEventHandler::~RegistrarEventHandler() = default;

void RegistrarEventHandler::preServe() {
    tidelink::base::MessageableThread::postTo("main", new SystemMessage(SystemMessage::RegistrarUp));
}

void* RegistrarEventHandler::createContext(std::shared_ptr<apache::thrift::protocol::TProtocol>,
                                           std::shared_ptr<apache::thrift::protocol::TProtocol>) {
    // With no context created, deleteContext and processContext receive nullptr and do nothing.
    return nullptr;
}

void RegistrarEventHandler::deleteContext(void*, std::shared_ptr<apache::thrift::protocol::TProtocol>,
                                          std::shared_ptr<apache::thrift::protocol::TProtocol>) {}

void RegistrarEventHandler::processContext(void*, std::shared_ptr<apache::thrift::transport::TTransport>) {}

} // namespace tidelink::service
