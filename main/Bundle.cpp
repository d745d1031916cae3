#include "main/Bundle.h"

#include <gio/gio.h>

// The generated header declares C functions without a C++ guard (and
// includes only GIO, already in).
extern "C" {
#include "orbelle_resources.h"
}

namespace orbelle::app {

void Bundle::registerResources() {
    static const bool registered = [] {
        orbelle_resources_register_resource();
        return true;
    }();
    (void)registered;
}

std::optional<std::string> Bundle::text(std::string_view path) {
    registerResources();
    const std::string name = std::string(kResourceBase) + "/" + std::string(path);
    GBytes* bytes = g_resources_lookup_data(name.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (!bytes)
        return std::nullopt;
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string result(data ? data : "", size);
    g_bytes_unref(bytes);
    return result;
}

std::optional<std::string> Bundle::pageScript(std::string_view name) {
    return text("scripts/" + std::string(name) + ".js");
}

} // namespace orbelle::app
