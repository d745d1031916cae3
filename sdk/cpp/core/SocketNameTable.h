#pragma once

#include <map>
#include <mutex>
#include <string>

namespace tidelink::service {

// Service id -> the number that names its unix socket in the working
// folder: 1, 2, 3, ... in the order ids are first asked for in this process.
// A server and its in-process clients therefore meet at the same path.
// Entries are never removed. Safe from any thread.
class SocketNameTable {
public:
    // The process-wide table, never destroyed.
    static SocketNameTable& instance();

    std::string nameFor(const std::string& sid);

private:
    std::mutex mutex_;
    std::map<std::string, std::string> names_;
    int next_ = 1;
};

} // namespace tidelink::service
