/*
 * The stack's platform seam for Linux. Each override forwards to the free functions of the local
 * identity, system info, network interface, working folder and persisted store code, so this class
 * keeps no state of its own. installLinuxStackPlatformOnce installs this seam and the DNS-SD
 * helper's seam, each only when the stack reports that none is installed.
 */
#include "platform/linux/LinuxStackPlatform.h"

#include "platform/linux/BonjourHelperPlatform.h"
#include "platform/linux/LocalIdentity.h"
#include "platform/linux/NetworkInterfaces.h"
#include "platform/linux/PersistedStore.h"
#include "platform/linux/SystemInfo.h"
#include "platform/linux/WorkingFolder.h"
#include "sdk/cpp/base/Exception.h"

#include <mutex>

using tidelink::base::InternalException;

namespace tideplay {

// The working folder is the unix domain socket root without its trailing slash.
std::string LinuxStackPlatform::workingFolder() { return withoutTrailingSlash(unix_domain_socket_root()); }

tidelink::service::Device LinuxStackPlatform::localDevice() { return myDevice(); }

std::string LinuxStackPlatform::localDeviceId() { return myVirtualDeviceId(); }

std::string LinuxStackPlatform::deviceId() { return myDeviceId(); }

std::string LinuxStackPlatform::localAccountHint() { return myAccountHint(); }

std::string LinuxStackPlatform::accountId() { return myAccountId(); }

// The value comes from the persisted store by the same name, so registered defaults answer for
// missing settings.
std::string LinuxStackPlatform::userSetting(const std::string& name) { return getPersistedValueForKey(name); }

tidelink::service::ExtendedInfo LinuxStackPlatform::localExtendedInfo() { return myExtendedInfo(); }

std::string LinuxStackPlatform::applicationId() { return getAppId(); }

std::string LinuxStackPlatform::systemVersion() { return getOSVersion(); }

std::vector<std::string> LinuxStackPlatform::interfaceNames(uint32_t family) { return getInterfaceNames(family); }

// A getter that throws InternalException is taken to mean that no seam is installed yet, and only
// then is one installed. Under std::call_once, concurrent callers wait for the first call. If the
// lambda exits through any other exception, the flag stays unset and a later call tries again.
void installLinuxStackPlatformOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        try {
            tidelink::service::stackPlatform();
        } catch (const InternalException&) {
            tidelink::service::installStackPlatform(new LinuxStackPlatform);
        }
        try {
            tidelink::service::bonjourExplorerPlatform();
        } catch (const InternalException&) {
            installBonjourHelperPlatform();
        }
    });
}

} // namespace tideplay
