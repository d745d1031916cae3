#pragma once

#include "interfaces/core/core_types.h"
#include "sdk/thrift/core/ThreadHandle.h"

#include <thrift/TProcessor.h>

#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace tideplay {

// Serves the processor on the service's unix socket: a threaded server
// (a thread per connection) whose accept loop runs on a joinable thread of
// its own. Returns once the server listens, so a peer told of it right
// after can connect. Throws Exception when it does not come to listen.
std::shared_ptr<tidelink::service::ThreadHandle> startServer(std::shared_ptr<apache::thrift::TProcessor> processor,
                                                          const tidelink::service::Description& service);

// Stops the server of the thread and joins it on a thread of its own: the
// threaded server waits for its connection threads, and one of them may be
// the caller, or may wait for a lock the caller holds. The future is ready
// once the thread has ended.
std::shared_future<void> reapServerThread(std::shared_ptr<tidelink::service::ThreadHandle> thread);

// Service id -> the server thread hosting it.
class ServerTable {
public:
    ServerTable() = default;
    // Stops every server still entered and waits for their threads.
    ~ServerTable();
    ServerTable(const ServerTable&) = delete;
    ServerTable& operator=(const ServerTable&) = delete;

    // A server already entered under the id is stopped.
    void add(const std::string& serviceId, std::shared_ptr<tidelink::service::ThreadHandle> thread);
    // Stops and forgets the server of the id; an invalid future when there
    // was none.
    std::shared_future<void> stop(const std::string& serviceId);
    bool contains(const std::string& serviceId);

private:
    std::mutex lock_;
    std::map<std::string, std::shared_ptr<tidelink::service::ThreadHandle>> servers_;
};

} // namespace tideplay
