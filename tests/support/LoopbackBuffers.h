#pragma once

#include <cstddef>
#include <fstream>
#include <string>

namespace orbelletest {

// The most one loopback connection can hold between a writer's completed
// write and its reader: both ends' buffers at their largest. A server
// counts bytes as sent when the kernel takes them, so a reader may take this
// much before the count has to move.
inline std::size_t loopbackHeldAtMost() {
    const auto largest = [](const char* path) {
        std::ifstream limits(path);
        std::size_t least = 0, initial = 0, most = 0;
        limits >> least >> initial >> most;
        return most > 0 ? most : std::size_t{64} << 20;
    };
    return largest("/proc/sys/net/ipv4/tcp_rmem") + largest("/proc/sys/net/ipv4/tcp_wmem") + (std::size_t{1} << 20);
}

} // namespace orbelletest
