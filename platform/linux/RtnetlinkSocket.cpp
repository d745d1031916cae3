/*
 * Speaks rtnetlink for the reachability monitor. The socket is bound to the kernel, and subscribe
 * joins the link and IPv4/IPv6 address groups. dump asks for every link and then every address and
 * rebuilds a NetworkState, while drain applies the notifications queued since the last read.
 * applyRtnetlinkMessages walks one received buffer, turning link and address messages into
 * NetworkState changes and reporting a finished dump or lost events; lost events make drain dump
 * afresh. The mobile-network type of a link comes from its sysfs uevent file unless a probe is
 * installed.
 */
#include "platform/linux/RtnetlinkSocket.h"

#include "sdk/cpp/base/Exception.h"
#include "sdk/cpp/base/Logger.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using tidelink::base::SyscallException;

namespace {
constexpr char kLogTag[] = "reachability";

// Large enough for one link message with every attribute the kernel adds.
constexpr size_t kReceiveBufferSize = 64 * 1024;
constexpr int kSocketBufferSize = 1 << 20;
// Longest wait for each part of a dump's answer before it fails with ETIMEDOUT.
constexpr int kDumpAnswerTimeoutMs = 5000;

std::string errnoText(int number) {
    char buffer[256];
    return strerror_r(number, buffer, sizeof buffer);
}

[[noreturn]] void throwErrno(const char* what) {
    const int number = errno;
    throw SyscallException(number, std::string(what) + ": " + errnoText(number));
}

// A missing or unreadable uevent file ends getline at once and counts as not mobile.
bool systemWwanProbe(const std::string& linkName) {
    // Names from the kernel never hold '/', but the path is built from it.
    if (linkName.empty() || linkName.find('/') != std::string::npos || linkName == "." || linkName == "..") {
        return false;
    }
    std::ifstream uevent("/sys/class/net/" + linkName + "/uevent");
    std::string line;
    while (std::getline(uevent, line)) {
        if (line == "DEVTYPE=wwan") {
            return true;
        }
    }
    return false;
}

std::atomic<tideplay::WwanProbe>& installedProbe() {
    static std::atomic<tideplay::WwanProbe> probe{nullptr};
    return probe;
}

std::string attributeText(const rtattr* attribute) {
    const char* data = static_cast<const char*>(RTA_DATA(attribute));
    const size_t length = RTA_PAYLOAD(attribute);
    // strnlen keeps the scan inside the payload, so a name without its terminating NUL is still
    // read within bounds.
    return std::string(data, strnlen(data, length));
}

bool applyLink(tideplay::NetworkState& state, const nlmsghdr* header) {
    if (header->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) {
        return false;
    }
    const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(header));
    if (header->nlmsg_type == RTM_DELLINK) {
        return state.removeLink(info->ifi_index);
    }
    tideplay::LinkState link;
    link.flags = info->ifi_flags;
    // RTA_OK and RTA_NEXT shrink remaining, so a truncated attribute ends the walk instead of
    // being read past the message.
    int remaining = static_cast<int>(IFLA_PAYLOAD(header));
    for (const rtattr* attribute = IFLA_RTA(info); RTA_OK(attribute, remaining);
         attribute = RTA_NEXT(attribute, remaining)) {
        if (attribute->rta_type == IFLA_IFNAME) {
            link.name = attributeText(attribute);
        }
    }
    const tideplay::LinkState* known = state.link(info->ifi_index);
    // The device type only needs reading when a link appears or is renamed.
    link.wwan = (known && known->name == link.name) ? known->wwan : tideplay::isWwanLink(link.name);
    // Counts as a change only when name, flags or wwan differ, so repeated identical notifications
    // report nothing.
    return state.setLink(info->ifi_index, link);
}

bool applyAddress(tideplay::NetworkState& state, const nlmsghdr* header) {
    if (header->nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg))) {
        return false;
    }
    const auto* info = static_cast<const ifaddrmsg*>(NLMSG_DATA(header));
    if (info->ifa_family != AF_INET && info->ifa_family != AF_INET6) {
        return false;
    }
    std::string local, address;
    // ifa_flags holds only eight bits; an IFA_FLAGS attribute, when present, carries the full word
    // and replaces it.
    uint32_t flags = info->ifa_flags;
    int remaining = static_cast<int>(IFA_PAYLOAD(header));
    for (const rtattr* attribute = IFA_RTA(info); RTA_OK(attribute, remaining);
         attribute = RTA_NEXT(attribute, remaining)) {
        const char* data = static_cast<const char*>(RTA_DATA(attribute));
        const size_t length = RTA_PAYLOAD(attribute);
        switch (attribute->rta_type) {
        case IFA_LOCAL:
            local.assign(data, length);
            break;
        case IFA_ADDRESS:
            address.assign(data, length);
            break;
        case IFA_FLAGS:
            if (length >= sizeof(uint32_t)) {
                // memcpy avoids an unaligned read; a shorter attribute leaves the eight-bit flags
                // in place.
                std::memcpy(&flags, data, sizeof flags);
            }
            break;
        default:
            break;
        }
    }
    // On point-to-point links IFA_ADDRESS is the peer; IFA_LOCAL is ours.
    const std::string& ours = local.empty() ? address : local;
    if (ours.empty()) {
        return false;
    }
    const int index = static_cast<int>(info->ifa_index);
    if (header->nlmsg_type == RTM_DELADDR) {
        return state.removeAddress(index, info->ifa_family, ours);
    }
    return state.setAddress(index, info->ifa_family, ours, flags);
}

// NLMSG_OK with the remaining length kept signed, as NLMSG_NEXT needs it,
// and compared without mixing signs.
bool messageFits(const nlmsghdr* header, int remaining) {
    // The lower bound on nlmsg_len keeps NLMSG_NEXT advancing, because a zero length would revisit
    // one header forever. Example: 16 bytes left and nlmsg_len 20 stops the walk.
    return remaining >= static_cast<int>(sizeof(nlmsghdr)) && header->nlmsg_len >= sizeof(nlmsghdr) &&
           header->nlmsg_len <= static_cast<unsigned>(remaining);
}

} // namespace

namespace tideplay {

void setWwanProbe(WwanProbe probe) {
    installedProbe().store(probe);
}

bool isWwanLink(const std::string& linkName) {
    WwanProbe probe = installedProbe().load();
    return probe ? probe(linkName) : systemWwanProbe(linkName);
}

// done is set only by an NLMSG_DONE carrying dumpSequence, so passing 0 never finishes a dump.
// overrun is only ever set, never cleared, so it gathers across calls. Returns whether any message
// changed state.
bool applyRtnetlinkMessages(NetworkState& state, const char* data, size_t length, uint32_t dumpSequence, bool& done,
                            bool& overrun) {
    bool changed = false;
    int remaining = static_cast<int>(length);
    for (auto* header = reinterpret_cast<const nlmsghdr*>(data); messageFits(header, remaining);
         header = NLMSG_NEXT(header, remaining)) {
        // The kernel marks a dump that a change interrupted: read it again.
        if (header->nlmsg_flags & NLM_F_DUMP_INTR) {
            overrun = true;
        }
        switch (header->nlmsg_type) {
        case RTM_NEWLINK:
        case RTM_DELLINK:
            changed |= applyLink(state, header);
            break;
        case RTM_NEWADDR:
        case RTM_DELADDR:
            changed |= applyAddress(state, header);
            break;
        case NLMSG_DONE:
            if (dumpSequence != 0 && header->nlmsg_seq == dumpSequence) {
                done = true;
            }
            break;
        case NLMSG_OVERRUN:
            overrun = true;
            break;
        case NLMSG_ERROR: {
            if (header->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) {
                break;
            }
            const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
            // Only an error answering this dump throws; errors with other sequence numbers are
            // skipped.
            if (error->error != 0 && header->nlmsg_seq == dumpSequence) {
                throw SyscallException(-error->error, "rtnetlink dump: " + errnoText(-error->error));
            }
            break;
        }
        default:
            break;
        }
    }
    return changed;
}

RtnetlinkSocket::RtnetlinkSocket() {
    fd_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd_ < 0) {
        throwErrno("rtnetlink socket");
    }
    sockaddr_nl local{};
    // Port 0 and no groups: the kernel assigns the port, and multicast groups are joined later by
    // subscribe.
    local.nl_family = AF_NETLINK;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        const int number = errno;
        ::close(fd_);
        errno = number;
        throwErrno("rtnetlink bind");
    }
}

RtnetlinkSocket::~RtnetlinkSocket() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void RtnetlinkSocket::subscribe() {
    // A burst of changes must not overflow the queue between two wake-ups;
    // the forced size needs privileges, the plain one is the fallback.
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &kSocketBufferSize, sizeof kSocketBufferSize) != 0) {
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &kSocketBufferSize, sizeof kSocketBufferSize);
    }
    // Link changes and IPv4 and IPv6 address changes. Failure to join any group throws, unlike a
    // failed buffer size.
    for (int group : {RTNLGRP_LINK, RTNLGRP_IPV4_IFADDR, RTNLGRP_IPV6_IFADDR}) {
        if (::setsockopt(fd_, SOL_NETLINK, NETLINK_ADD_MEMBERSHIP, &group, sizeof group) != 0) {
            throwErrno("rtnetlink subscribe");
        }
    }
}

void RtnetlinkSocket::requestDump(uint16_t type) {
    struct {
        nlmsghdr header;
        union {
            ifinfomsg link;
            ifaddrmsg address;
        } body;
    } request{};
    // The zeroed body leaves the family AF_UNSPEC, so the kernel lists links or addresses of every
    // family.
    request.header.nlmsg_len = type == RTM_GETLINK ? NLMSG_LENGTH(sizeof(ifinfomsg)) : NLMSG_LENGTH(sizeof(ifaddrmsg));
    request.header.nlmsg_type = type;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    // 0 is never a dump's number: it marks "no dump" for the parser.
    if (++sequence_ == 0) {
        ++sequence_;
    }
    request.header.nlmsg_seq = sequence_;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    for (;;) {
        if (::sendto(fd_, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) >=
            0) {
            return;
        }
        if (errno != EINTR) {
            throwErrno("rtnetlink request");
        }
    }
}

// Returns false only when not waiting and the queue is empty. When waiting it returns a message or
// throws, allowing each receive up to five seconds.
bool RtnetlinkSocket::receive(std::vector<char>& buffer, size_t& length, bool& overrun, bool wait) {
    for (;;) {
        if (wait) {
            pollfd entry{fd_, POLLIN, 0};
            const int ready = ::poll(&entry, 1, kDumpAnswerTimeoutMs);
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            if (ready < 0) {
                throwErrno("rtnetlink poll");
            }
            if (ready == 0) {
                throw SyscallException(ETIMEDOUT, "rtnetlink dump: no answer from the kernel");
            }
        }
        sockaddr_nl sender{};
        iovec vector{buffer.data(), buffer.size()};
        msghdr message{};
        message.msg_name = &sender;
        message.msg_namelen = sizeof sender;
        message.msg_iov = &vector;
        message.msg_iovlen = 1;
        // Non-blocking even after poll, since a ready socket can still be empty; waiting callers
        // then return to poll.
        const ssize_t received = ::recvmsg(fd_, &message, MSG_DONTWAIT);
        if (received < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (wait) {
                    continue;
                }
                return false;
            }
            // ENOBUFS means the kernel dropped notifications because the queue was full: it is
            // marked as an overrun and reading goes on.
            if (errno == ENOBUFS) {
                overrun = true;
                continue;
            }
            throwErrno("rtnetlink receive");
        }
        // A datagram larger than the buffer was cut; it is dropped and treated as lost events.
        if (message.msg_flags & MSG_TRUNC) {
            overrun = true;
            continue;
        }
        // Only the kernel speaks for the network state.
        if (sender.nl_pid != 0) {
            continue;
        }
        length = static_cast<size_t>(received);
        return true;
    }
}

// Reads into a fresh state, so a thrown error leaves the caller's state as it was. Example:
// overruns on attempts 1 and 2 retry; on attempt 3 the possibly incomplete result is kept.
void RtnetlinkSocket::dump(NetworkState& state) {
    std::vector<char> buffer(kReceiveBufferSize);
    // Events lost during a dump may concern what was already read: read again.
    constexpr int kAttempts = 3;
    for (int attempt = 1;; ++attempt) {
        NetworkState fresh;
        bool overrun = false;
        for (uint16_t type : {RTM_GETLINK, RTM_GETADDR}) {
            requestDump(type);
            bool done = false;
            while (!done) {
                size_t length = 0;
                // The result is ignored because a waiting receive only returns true or throws.
                receive(buffer, length, overrun, true);
                // On a subscribed socket, change notifications interleaved with the dump are
                // applied to fresh as well.
                applyRtnetlinkMessages(fresh, buffer.data(), length, sequence_, done, overrun);
            }
        }
        if (!overrun || attempt == kAttempts) {
            state = std::move(fresh);
            return;
        }
    }
}

bool RtnetlinkSocket::drain(NetworkState& state) {
    std::vector<char> buffer(kReceiveBufferSize);
    bool changed = false;
    bool overrun = false;
    size_t length = 0;
    while (receive(buffer, length, overrun, false)) {
        bool done = false;
        changed |= applyRtnetlinkMessages(state, buffer.data(), length, 0, done, overrun);
    }
    if (overrun) {
        TPLOGW("rtnetlink events were lost; reading the network state afresh");
        // Any loss, whether from ENOBUFS, truncation, NLMSG_OVERRUN or an interrupted dump,
        // replaces state with a full re-read and reports a change, since what was missed is
        // unknown.
        dump(state);
        return true;
    }
    return changed;
}

} // namespace tideplay
