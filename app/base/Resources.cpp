/*
 * Reads built-in resources from the registered GResource bundles by joining kResourceBase, a slash
 * and the relative path; a failed lookup gives no value.
 */
#include "app/base/Resources.h"

#include <gio/gio.h>

namespace orbelle::app {

std::optional<std::string> Resources::text(std::string_view path) {
    const std::string name = std::string(kResourceBase) + "/" + std::string(path);
    GBytes* bytes = g_resources_lookup_data(name.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (!bytes)
        return std::nullopt;
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    // The bytes are copied out before the GBytes reference is dropped.
    std::string result(data ? data : "", size);
    g_bytes_unref(bytes);
    return result;
}

std::optional<std::string> Resources::pageScript(std::string_view name) {
    return text("scripts/" + std::string(name) + ".js");
}

} // namespace orbelle::app
