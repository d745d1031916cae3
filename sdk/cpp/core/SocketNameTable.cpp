/*
 * Gives each service id a process-wide number, counting up from 1 the first time the id is asked
 * for and returning the stored number afterwards.
 */
#include "sdk/cpp/core/SocketNameTable.h"

namespace tidelink::service {

SocketNameTable& SocketNameTable::instance() {
    static SocketNameTable* table = new SocketNameTable();
    return *table;
}

std::string SocketNameTable::nameFor(const std::string& sid) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = names_.find(sid);
    if (found == names_.end()) {
        // Asking for "a", then "b", then "a" again gives "1", "2", "1".
        found = names_.emplace(sid, std::to_string(next_++)).first;
    }
    return found->second;
}

} // namespace tidelink::service
