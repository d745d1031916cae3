/*
 * Defines a local server whose load, start and stop do nothing but write an info line with the
 * server's name, tagged "app".
 */
#include "app/NotBuiltLocalServer.h"

#include "sdk/cpp/base/Logger.h"

namespace orbelle::app {

namespace {
constexpr char kLogTag[] = "app";
}

void NotBuiltLocalServer::load() { TPLOGI("%s not built load", name_.c_str()); }

void NotBuiltLocalServer::start() { TPLOGI("%s not built start", name_.c_str()); }

void NotBuiltLocalServer::stop() { TPLOGI("%s not built stop", name_.c_str()); }

} // namespace orbelle::app
