#pragma once

#include "sdk/cpp/core/AcceptBackoff.h"

#include <thrift/transport/TTransport.h>
#include <thrift/transport/TTransportException.h>

#include <memory>

namespace tidelink::service {

// A listening socket of the library (the plain or the TLS one) whose
// accept outlives the process running out of descriptors: it waits and
// tries again (AcceptBackoff) instead of failing, so the server loop above
// it, which would end on the failure, never sees it. Every listening
// socket of the stack is one.
template <class Socket>
class BackoffServerSocket final : public Socket {
public:
    using Socket::Socket;

    void interrupt() override {
        backoff_.noteStop();
        Socket::interrupt();
    }
    void close() override {
        backoff_.noteStop();
        Socket::close();
    }

protected:
    std::shared_ptr<apache::thrift::transport::TTransport> acceptImpl() override {
        for (;;) {
            const uint64_t mark = backoff_.mark();
            try {
                auto client = Socket::acceptImpl();
                backoff_.reset();
                return client;
            } catch (const apache::thrift::transport::TTransportException& failure) {
                if (!AcceptBackoff::isRetried(failure, static_cast<int>(this->getSocketFD()))) {
                    throw;
                }
                // A stop during the pause is seen by the next try.
                backoff_.pause(mark, failure.what());
            }
        }
    }

private:
    AcceptBackoff backoff_;
};

} // namespace tidelink::service
