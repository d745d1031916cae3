/*
 * Implements the placeholder's three logging calls; each writes one info line naming the slot and
 * the call, and changes no state.
 */
#include "app/shell/NotBuiltLocalServer.h"

#include "app/base/AppLog.h"

namespace orbelle::app {

namespace {
constexpr char kLogTag[] = "app";
}

void NotBuiltLocalServer::load() { APPLOGI("%s not built load", name_.c_str()); }

void NotBuiltLocalServer::start() { APPLOGI("%s not built start", name_.c_str()); }

void NotBuiltLocalServer::stop() { APPLOGI("%s not built stop", name_.c_str()); }

} // namespace orbelle::app
