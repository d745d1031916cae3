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

} // namespace orbelle::app
