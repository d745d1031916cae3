/*
 * Gives fetch_services_from_devmgr a body that ignores its arguments, leaves the result untouched
 * and only logs a connection failure.
 */
#include "core/AvahiUtil.h"

#include "sdk/cpp/base/Logger.h"

namespace {
constexpr char kLogTag[] = "avahi-util";
}

// PLACEHOLDER until the client factory lands.
void fetch_services_from_devmgr(const tidelink::service::Device&, tidelink::service::DeviceServices&,
                                const std::string&) {
    TPLOGE("** devmgr connection failed with exception: exc=%s", "no client factory");
}
