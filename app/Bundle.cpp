/*
 * Registers the compiled-in resource bundle once per process, however often registerResources is
 * called.
 */
#include "app/Bundle.h"

#include "orbelle_resources.h"

namespace orbelle::app {

void Bundle::registerResources() {
    // A function-local static is initialized exactly once, even under concurrent first calls.
    static const bool registered = [] {
        orbelle_resources_register_resource();
        return true;
    }();
    (void)registered;
}

} // namespace orbelle::app
