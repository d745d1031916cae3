/*
 * Turns a settings map into configuration-store entries and the two listening ports, derives the
 * account hint from the account id, and checks the result. parseCoreSettings writes every entry
 * first, then fills gaps from the supplied environment, and validates last. validateCoreSettings
 * reads both the ports it is given and the global store.
 */
#include "tideplay/core/CoreSettings.h"

#include "sdk/cpp/base/Configuration.h"
#include "sdk/cpp/base/Exception.h"
#include "sdk/cpp/base/FeatureFlags.h"
#include "sdk/cpp/base/Logger.h"
#include "sdk/cpp/base/sslUtil.h"
#include "sdk/cpp/base/stringex.h"

namespace {
constexpr char kLogTag[] = "tpcore";
}

namespace tideplay {

using tidelink::base::Configuration;
using tidelink::base::isConfigValueSet;
using tidelink::base::Exception;
using tidelink::base::computeHmac;
using tidelink::base::hashForLog;
using tidelink::base::parseInt;
using tidelink::base::Logger;

std::string accountHintFor(const std::string& accountId) {
    // computeHmac takes an array of texts; here that array holds only the account id.
    const std::string* texts[] = {&accountId};
    std::string hash;
    computeHmac(texts, 1, 0, std::string(), hash);
    // substr returns the whole hash when the hash is shorter than 12 characters.
    return hash.substr(0, 12);
}

void setAccountInEnv(const std::string& accountId) {
    auto& config = Configuration::getInstance();
    // Only a hash of the id is logged.
    TPLOGD("Account ID is set to %s", hashForLog(accountId).c_str());
    config.set("account-id", accountId);
    // An empty id gets an empty hint rather than a hash of the empty string.
    if (accountId.empty()) {
        config.set("account-hint", "");
        return;
    }
    std::string hint = accountHintFor(accountId);
    config.set("account-hint", hint);
    TPLOGD("Account hint is set to %s", hint.c_str());
}

CorePorts parseCoreSettings(const std::map<std::string, std::string>& settings,
                            const CoreSettingsEnvironment& environment) {
    auto& config = Configuration::getInstance();
    CorePorts ports;
    // The value "0" asks for a free port; for example, {"port": "0"} gives ports.plain =
    // environment.availablePort().
    auto portFrom = [&](const std::string& text) {
        int32_t port = parseInt(text);
        return port == 0 ? environment.availablePort() : port;
    };
    // std::map iterates in key order, so "account-hint" is stored before "account-id", and a
    // non-empty id then overwrites any given hint with the hint derived from it.
    for (const auto& [key, value] : settings) {
        // Every key is stored, including keys the core does not interpret.
        config.set(key, value);
        if (key == "port") {
            ports.plain = portFrom(value);
        } else if (key == "secure-port") {
            ports.secure = portFrom(value);
        } else if (key == "log-level") {
            Logger::instance().setLogLevel(parseInt(value));
        } else if (key == "perf-log-level") {
            Logger::instance().setPerformanceLogLevel(parseInt(value));
        } else if (key == "account-id" && !value.empty()) {
            config.set("account-hint", accountHintFor(value));
        }
    }
    // An absent port is handled the same way as "0".
    if (!settings.contains("port")) {
        ports.plain = environment.availablePort();
    }
    if (!settings.contains("secure-port")) {
        ports.secure = environment.availablePort();
    }
    if (!settings.contains("device-id")) {
        config.set("device-id", environment.deviceId());
    }
    validateCoreSettings(ports);
    return ports;
}

void validateCoreSettings(const CorePorts& ports) {
    if (ports.plain == 0) {
        throw Exception("Invalid port: 0");
    }
    if (ports.secure == 0) {
        throw Exception("Invalid secure port: 0");
    }
    auto& config = Configuration::getInstance();
    bool hasId = isConfigValueSet("account-id");
    bool hasHint = isConfigValueSet("account-hint");
    // The id and the hint must be both set or both unset; the error message shows whichever of the
    // two exists.
    if (hasId != hasHint) {
        throw Exception("Invalid account info specified: " + (hasId ? config.get("account-id") : "NoAccountId") + ", " +
                        (hasHint ? config.get("account-hint") : "NoAccountHint"));
    }
    // A cloud connection needs a device id, a device type and a certificate path, checked in that
    // order.
    if (tidelink::base::isCloudEnabled()) {
        if (!isConfigValueSet("device-id")) {
            throw Exception("Dovava device id for cloud connection is uninitialized");
        }
        if (!isConfigValueSet("zove-device-type")) {
            throw Exception("Dovava device type for cloud connection is uninitialized");
        }
        if (!isConfigValueSet("cert-path")) {
            throw Exception("CA Certificate path is not specified for cloud connection");
        }
    }
    // At least one transport, cloud or inet, must be on.
    if (!tidelink::base::isCloudEnabled() && !tidelink::base::isInetEnabled()) {
        throw Exception("No transport is enabled");
    }
}

} // namespace tideplay
