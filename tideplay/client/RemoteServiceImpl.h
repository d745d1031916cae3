#pragma once

// The handle on one service of one TV, whatever the service. Every
// operation is one body run on the handle's own serial queue, refused while
// the service's side of the client is closed; its task completes there. The
// first handle of a device uuid is kept for the life of the process.
//
// `Service` is the service's own handle class (RemotePlayerImpl,
// RemoteInstallServiceImpl). It gives, to this class as a friend:
//   static constexpr char kLogTag[]         its module tag
//   static bool isRefused()                 whether its side is closed
//   static void logRefusal()                its line for a refused operation
//   Endpoint currentEndpoint() const        the endpoint an operation starts with
//   static std::unique_ptr<Client> connect(const Endpoint&)
//                                           a fresh connection, for call()

#include "tideplay/client/CountedOperation.h"
#include "tideplay/client/OperationsInFlight.h"
#include "tideplay/client/SettleTask.h"
#include "sdk/cpp/base/Logger.h"
#include "sdk/cpp/base/SerialQueue.h"
#include "sdk/cpp/base/Task.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace tideplay {

template <typename Service>
class RemoteServiceImpl : public std::enable_shared_from_this<Service> {
public:
    static constexpr char kQueueName[] = "TidePlayOperationsQueue";
    // The domain of a task refused because the service's side is closed.
    static constexpr char kStackErrorDomain[] = "org.tideplay.sdk";

    // Operation bodies running now, in all handles of this service.
    static OperationsInFlight& operationsInFlight() { return shared().operations; }
    static int getActiveNetworkCalls() { return operationsInFlight().count(); }
    static void incrementActiveNetworkCalls() { operationsInFlight().increment(); }
    static void decrementActiveNetworkCalls() { operationsInFlight().decrement(); }

    // The handle kept for the device uuid, or none.
    static std::shared_ptr<Service> existing(const std::string& uuid) {
        std::shared_ptr<Service> handle;
        {
            Shared& state = shared();
            std::lock_guard<std::mutex> lock(state.mutex);
            auto found = state.handles.find(uuid);
            if (found != state.handles.end()) {
                handle = found->second;
            }
        }
        Service::traceLookup(handle.get());
        return handle;
    }

    // The handle's queue (test tooling and deliveries).
    tidelink::base::SerialQueue& queue() { return queue_; }

protected:
    RemoteServiceImpl() : queue_(kQueueName) {}

    // Keeps the handle unless one of the uuid is kept already; true when
    // this one was kept.
    static bool keep(const std::string& uuid, std::shared_ptr<Service> handle) {
        Shared& state = shared();
        std::lock_guard<std::mutex> lock(state.mutex);
        return state.handles.emplace(uuid, std::move(handle)).second;
    }

    // A side's line for every lookup; none here.
    static void traceLookup(const Service*) {}

    // Queues the body: refused while the side is closed, failed with
    // `failure` when one is given, otherwise `body` gets the handle and the
    // endpoint the body started with and returns the task's value.
    template <typename T, typename Body>
    tidelink::base::Task<T> run(Body body, const char* failure = nullptr) {
        auto source = std::make_shared<tidelink::base::TaskCompletionSource<T>>();
        tidelink::base::Task<T> task = source->task();
        queue_.post([self = this->shared_from_this(), source, failure, body = std::move(body)]() mutable {
            CountedOperation counted(operationsInFlight());
            if (Service::isRefused()) {
                Service::logRefusal();
                source->setError(kStackErrorDomain);
                return;
            }
            if (failure != nullptr) {
                source->setError(failure);
                return;
            }
            // A copy: the endpoint may be replaced meanwhile.
            const auto endpoint = self->currentEndpoint();
            settleTask(
                *source, [&] { return body(*self, endpoint); },
                [](const std::string& text) {
                    constexpr const char* kLogTag = Service::kLogTag;
                    TPLOGE("Exception calling service: %s", text.c_str());
                });
        });
        return task;
    }

    // A body that makes one call on a fresh connection.
    template <typename T, typename Call>
    tidelink::base::Task<T> call(Call call, const char* failure = nullptr) {
        return run<T>(
            [call = std::move(call)](Service&, const auto& endpoint) {
                auto client = Service::connect(endpoint);
                if constexpr (std::is_void_v<T>) {
                    call(*client);
                    return std::monostate{};
                } else {
                    return call(*client);
                }
            },
            failure);
    }

private:
    // Made once, never destroyed, so no static destructor runs while a
    // handle's queue still works.
    struct Shared {
        std::mutex mutex;
        std::map<std::string, std::shared_ptr<Service>> handles;
        OperationsInFlight operations;
    };

    static Shared& shared() {
        static Shared* state = new Shared();
        return *state;
    }

    tidelink::base::SerialQueue queue_;
};

} // namespace tideplay
