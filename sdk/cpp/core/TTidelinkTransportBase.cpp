/*
 * A pass-through base for handshake transports: the constructor takes the inner transport and
 * rejects null, and every open, close, peek, read, write and flush goes straight to it. Subclasses
 * supply handshake() and fill the two header maps.
 */
#include "sdk/cpp/core/TTidelinkTransportBase.h"

#include "sdk/cpp/base/Exception.h"
#include "sdk/cpp/base/Logger.h"

#include <thrift/transport/TTransportException.h>

using tidelink::base::InternalException;

namespace {
constexpr char kLogTag[] = "tw";
} // namespace

namespace tidelink::service {

TTidelinkTransportBase::TTidelinkTransportBase(std::shared_ptr<TTransport> transport)
    : transport_(std::move(transport)) {
    // The null check here lets every forwarding method below dereference transport_ with no check
    // of its own.
    if (!transport_) {
        throw InternalException("transport_");
    }
}

TTidelinkTransportBase::~TTidelinkTransportBase() {
    // A use count of 1 means this wrapper holds the last reference, so the inner transport is
    // destroyed together with it.
    TPLOGD("~TTidelinkTransportBase: %p destroying transport count=%ld unique=%d", static_cast<void*>(this),
           transport_.use_count(), transport_.use_count() == 1 ? 1 : 0);
}

bool TTidelinkTransportBase::isOpen() const {
    return transport_->isOpen();
}

bool TTidelinkTransportBase::peek() {
    return transport_->peek();
}

void TTidelinkTransportBase::open() {
    transport_->open();
}

void TTidelinkTransportBase::close() {
    transport_->close();
}

uint32_t TTidelinkTransportBase::read(uint8_t* buffer, uint32_t length) {
    return transport_->read(buffer, length);
}

uint32_t TTidelinkTransportBase::readAll(uint8_t* buffer, uint32_t length) {
    return transport_->readAll(buffer, length);
}

void TTidelinkTransportBase::write(const uint8_t* buffer, uint32_t length) {
    transport_->write(buffer, length);
}

void TTidelinkTransportBase::flush() {
    transport_->flush();
}

const uint8_t* TTidelinkTransportBase::borrow(uint8_t*, uint32_t*) {
    // No buffer is ever lent out, so callers of borrow have to fall back to read for every byte.
    return nullptr;
}

void TTidelinkTransportBase::consume(uint32_t) {
    // Since borrow never hands out data, nothing can be consumed, and any call here is refused as
    // a transport error.
    throw apache::thrift::transport::TTransportException(apache::thrift::transport::TTransportException::NOT_OPEN,
                                                         "Base TTransport cannot consume.");
}

} // namespace tidelink::service
