/*
 * Finds the SSID of the current Wi-Fi network through wireless-extension ioctls on a short-lived
 * UDP socket. getCurrentNetworkName uses a test-installed WifiNameSource when one is stored, and
 * otherwise a SystemWifiNameSource that lives for the whole process. That source lists interfaces
 * with if_nameindex, takes the first that answers SIOCGIWNAME and asks it for the ESSID. Every
 * failure gives an empty string rather than an error.
 */
#include "platform/linux/WifiNetworkName.h"

#include "sdk/cpp/base/Logger.h"
#include "sdk/cpp/base/Utf8.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
// net/if.h must come first: linux/wireless.h then skips its own copies.
#include <net/if.h>
#include <linux/wireless.h>
#include <memory>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

using tidelink::base::LOG_LEVEL_DEBUG;
using tidelink::base::Logger;

namespace tideplay {

namespace {
constexpr char kLogTag[] = "reachability";

// Owns the descriptor and closes it on every return path. The descriptor is negative when socket()
// fails, which callers check through fd().
class Socket {
public:
    Socket() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
    ~Socket() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// Deleter for unique_ptr, so the if_nameindex array is freed on every return.
struct NameIndexFree {
    void operator()(struct if_nameindex* list) const noexcept { if_freenameindex(list); }
};

// SIOCGIWNAME succeeds only for interfaces with wireless extensions. Zeroing the request and
// copying at most IFNAMSIZ-1 bytes keeps the name terminated.
bool isWireless(int fd, const char* name) {
    iwreq request{};
    std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    return ::ioctl(fd, SIOCGIWNAME, &request) == 0;
}

class SystemWifiNameSource final : public WifiNameSource {
public:
    std::string currentNetworkName() override {
        Socket socket;
        if (socket.fd() < 0) {
            return {};
        }
        std::unique_ptr<struct if_nameindex, NameIndexFree> names(::if_nameindex());
        if (!names) {
            return {};
        }
        // The if_nameindex array ends with an entry whose if_index is 0.
        for (const struct if_nameindex* item = names.get(); item->if_index != 0; ++item) {
            if (isWireless(socket.fd(), item->if_name)) {
                // Only the first wireless interface counts, as a phone has one radio.
                return essidOf(socket.fd(), item->if_name);
            }
        }
        return {};
    }

private:
    static std::string essidOf(int fd, const char* name) {
        // One zeroed byte beyond the maximum ESSID length.
        char essid[IW_ESSID_MAX_SIZE + 1] = {};
        iwreq request{};
        std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
        request.u.essid.pointer = essid;
        // The kernel writes the actual ESSID length back into this field.
        request.u.essid.length = sizeof essid;
        if (::ioctl(fd, SIOCGIWESSID, &request) != 0) {
            return {};
        }
        // The clamp keeps the copy inside the buffer. Building the string from the length keeps
        // any embedded zero bytes.
        const size_t length = std::min<size_t>(request.u.essid.length, IW_ESSID_MAX_SIZE);
        std::string ssid(essid, length);
        // Logs only the length, never the network name.
        if (Logger::instance().getLogLevel() == LOG_LEVEL_DEBUG) {
            TPLOGD("Wi-Fi interface %s, SSID length %zu", name, ssid.size());
        }
        // An SSID that is not valid UTF-8 is reported as no name, the same as not associated.
        if (!tidelink::base::isValidUtf8(ssid)) {
            TPLOGD("Can not get networkName(SSID).");
            return {};
        }
        return ssid;
    }
};

std::atomic<WifiNameSource*>& installedSource() {
    static std::atomic<WifiNameSource*> source{nullptr};
    return source;
}

WifiNameSource& systemSource() {
    // Never deleted, so it stays usable during static teardown.
    static WifiNameSource* source = new SystemWifiNameSource();
    return *source;
}

} // namespace

void setWifiNameSource(WifiNameSource* source) {
    installedSource().store(source);
}

std::string getCurrentNetworkName() {
    WifiNameSource* source = installedSource().load();
    // The pointer is loaded on each call, so installing a source or restoring the system's one
    // takes effect from the next call.
    return source ? source->currentNetworkName() : systemSource().currentNetworkName();
}

} // namespace tideplay
