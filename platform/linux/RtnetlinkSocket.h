#pragma once

#include "platform/linux/NetworkState.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tideplay {

// Tells whether a link is a mobile-network (DEVTYPE=wwan) link. The system's
// probe reads /sys/class/net/<name>/uevent; tests install their own.
using WwanProbe = bool (*)(const std::string& linkName);
void setWwanProbe(WwanProbe probe); // nullptr restores the system's
bool isWwanLink(const std::string& linkName);

// Applies a buffer of rtnetlink messages (links and addresses) to the state.
// Returns true when the state changed. Sets `done` when it holds the end
// of the dump with that sequence number, `overrun` when the kernel reports
// lost messages or an interrupted dump. Throws SyscallException for an error
// answer to a request.
bool applyRtnetlinkMessages(NetworkState& state, const char* data, size_t length, uint32_t dumpSequence, bool& done,
                            bool& overrun);

// A NETLINK_ROUTE socket. Events arrive only after subscribe(); a dump
// reads the whole current state and may be made with or without events.
class RtnetlinkSocket {
public:
    // Throws SyscallException when the socket cannot be made.
    RtnetlinkSocket();
    ~RtnetlinkSocket();
    RtnetlinkSocket(const RtnetlinkSocket&) = delete;
    RtnetlinkSocket& operator=(const RtnetlinkSocket&) = delete;

    // Link and IPv4/IPv6 address events. Throws SyscallException.
    void subscribe();

    // Replaces the state with the kernel's links and addresses, applying any
    // events that arrive meanwhile. Throws SyscallException, also when the
    // kernel does not answer within a few seconds.
    void dump(NetworkState& state);

    // Reads every message waiting without blocking. Returns true when the
    // state changed. A lost event (receive buffer overrun) makes it dump
    // afresh, so the state is never left stale.
    bool drain(NetworkState& state);

    int fd() const { return fd_; }

private:
    void requestDump(uint16_t type);
    // Reads one datagram; false when nothing is waiting (non-blocking).
    bool receive(std::vector<char>& buffer, size_t& length, bool& overrun, bool wait);

    int fd_ = -1;
    uint32_t sequence_ = 0;
};

} // namespace tideplay
