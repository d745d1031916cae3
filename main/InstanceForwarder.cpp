#include "main/InstanceForwarder.h"

#include <gio/gio.h>

#include <cstdlib>

namespace orbelle::app {

namespace {

// The startup notification of the forwarding start, as a GTK application
// hands it over, so that the running window may come to the front.
void addActivationToken(GApplication*, GVariantBuilder* builder) {
    for (const char* variable : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
        const char* token = std::getenv(variable);
        if (token && *token) {
            g_variant_builder_add(builder, "{sv}", "activation-token", g_variant_new_string(token));
            g_variant_builder_add(builder, "{sv}", "desktop-startup-id", g_variant_new_string(token));
            return;
        }
    }
}

struct ForwarderClass {
    GApplicationClass parent;
};

struct Forwarder {
    GApplication parent;
};

GType forwarderType() {
    static const GType type = [] {
        GTypeInfo info{};
        info.class_size = sizeof(ForwarderClass);
        info.class_init = [](gpointer klass, gpointer) {
            G_APPLICATION_CLASS(klass)->add_platform_data = addActivationToken;
        };
        info.instance_size = sizeof(Forwarder);
        return g_type_register_static(G_TYPE_APPLICATION, "OrbelleInstanceForwarder", &info, GTypeFlags{});
    }();
    return type;
}

} // namespace

std::optional<int> InstanceForwarder::forward(const char* applicationId, int argc, char** argv) {
    GApplication* probe = G_APPLICATION(g_object_new(forwarderType(), "application-id", applicationId, "flags",
                                                     G_APPLICATION_HANDLES_OPEN, nullptr));
    std::optional<int> status;
    if (g_application_register(probe, nullptr, nullptr) && g_application_get_is_remote(probe)) {
        status = g_application_run(probe, argc, argv);
    }
    // A primary's name is released here, before the real application asks
    // for it on the same connection.
    g_object_unref(probe);
    return status;
}

} // namespace orbelle::app
