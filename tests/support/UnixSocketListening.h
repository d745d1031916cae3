#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace orbelletest {

// A server's socket file appears at bind, a moment before listen: a caller
// that connects in between is refused. The kernel's table of unix sockets
// marks the listening ones, and reading it leaves no connection behind.
inline bool isUnixSocketListening(const std::string& path) {
    constexpr unsigned long kAcceptsConnections = 0x10000;
    std::ifstream table("/proc/net/unix");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, references, protocol, flags, type, state, inode, socketPath;
        if (fields >> slot >> references >> protocol >> flags >> type >> state >> inode >> socketPath &&
            socketPath == path && (std::stoul(flags, nullptr, 16) & kAcceptsConnections) != 0) {
            return true;
        }
    }
    return false;
}

} // namespace orbelletest
