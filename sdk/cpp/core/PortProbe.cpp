/*
 * Finds or checks TCP ports by binding a short-lived socket to the wildcard address of IPv6 or
 * IPv4 and reading the bound port back. probe does the bind, listen and read-back, and closes its
 * socket in every case; availablePort and portAvailable turn its result into a number or a flag
 * and log the outcome. The public functions try IPv6 first and fall back to IPv4. A port reported
 * here is known free only while the probe held it.
 */
#include "sdk/cpp/core/PortProbe.h"

#include "sdk/cpp/base/Logger.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr char kLogTag[] = "twu";

// The port bound on the wildcard address of the family, 0 when the bind or
// the port read-back fails. The socket is closed again in every case.
struct ProbeResult {
    // Set as soon as bind succeeds, even when the port cannot be read back afterwards.
    bool bound = false;
    int port = 0;
};

// Port 0 asks the kernel to choose a free port; any other port tests that exact one.
ProbeResult probe(int family, int port) {
    ProbeResult result;
    // May be -1; the address is still filled in, but the bind below is skipped.
    int fd = tidelink::service::createSocket(family);
    sockaddr_storage address{};
    socklen_t length = 0;
    if (family == AF_INET6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
        in6->sin6_family = AF_INET6;
        in6->sin6_addr = in6addr_any;
        in6->sin6_port = htons(static_cast<uint16_t>(port));
        length = sizeof(sockaddr_in6);
    } else {
        auto* in4 = reinterpret_cast<sockaddr_in*>(&address);
        in4->sin_family = AF_INET;
        in4->sin_addr.s_addr = htonl(INADDR_ANY);
        in4->sin_port = htons(static_cast<uint16_t>(port));
        length = sizeof(sockaddr_in);
    }
    // The descriptor is checked first, so bind is never called with -1.
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0) {
        result.bound = true;
        ::listen(fd, 5);
        sockaddr_storage bound{};
        socklen_t boundLength = sizeof(bound);
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundLength) == 0) {
            // The port is read from the bound address, because with port 0 the chosen port is only
            // known after bind.
            result.port = family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                                             : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
        }
    }
    // Every descriptor that was opened is closed, whether or not the bind succeeded.
    if (fd >= 0) {
        ::close(fd);
    }
    return result;
}

int availablePort(int family) {
    const bool v6 = family == AF_INET6;
    ProbeResult result = probe(family, 0);
    if (!result.bound) {
        if (v6) {
            TPLOGE("ERROR on binding in getAvailablePortIPv6");
        } else {
            TPLOGE("ERROR on binding in getAvailablePortIPv4");
        }
        return 0;
    }
    // port stays at its zero default when getsockname fails, so 0 here means the read-back failed,
    // not that port 0 was chosen.
    if (result.port == 0) {
        TPLOGE("ERROR on getsockname for %s", v6 ? "ipv6" : "ipv4");
        return 0;
    }
    TPLOGI("available port number via %s %d\n", v6 ? "ipv6" : "ipv4", result.port);
    return result.port;
}

bool portAvailable(int family, int port) {
    const bool v6 = family == AF_INET6;
    ProbeResult result = probe(family, port);
    if (!result.bound) {
        TPLOGI("Cannot bind to port %d in %s", port, v6 ? "isPortAvailble6" : "isPortAvailble4");
        return false;
    }
    // As in availablePort, a read-back of 0 after a successful bind means getsockname failed.
    if (result.port == 0) {
        TPLOGE("ERROR on getsockname for ipv6");
        return false;
    }
    TPLOGI("port number %d is available via %s\n", port, v6 ? "ipv6" : "ipv4");
    return true;
}

} // namespace

namespace tidelink::service {

std::string listenerWildcardAddress() {
    // Only checks that an IPv6 socket can be created; where it cannot, listeners use the IPv4
    // wildcard instead.
    int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return "0.0.0.0";
    }
    ::close(fd);
    return "::";
}

int createSocket(int family) {
    int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        TPLOGE("ERROR opening socket in createSocket");
        return fd;
    }
    int one = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof(one)) != 0) {
        // The probe still answers for this socket alone.
        TPLOGW("Cannot set SO_REUSEPORT in createSocket");
    }
    return fd;
}

int getAvailablePortIPv6() {
    return availablePort(AF_INET6);
}

int getAvailablePortIPv4() {
    return availablePort(AF_INET);
}

int getAvailablePort() {
    // Any result below 1, which is 0 on every failure, falls back to IPv4.
    int port = getAvailablePortIPv6();
    if (port < 1) {
        port = getAvailablePortIPv4();
    }
    return port;
}

bool isPortAvailableIPv6(int port) {
    return portAvailable(AF_INET6, port);
}

bool isPortAvailableIPv4(int port) {
    return portAvailable(AF_INET, port);
}

bool isPortAvailable(int port) {
    // Short-circuits: a port found free on IPv6 is not probed on IPv4, so true means free in at
    // least one family.
    return isPortAvailableIPv6(port) || isPortAvailableIPv4(port);
}

} // namespace tidelink::service
