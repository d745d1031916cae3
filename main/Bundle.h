#pragma once

namespace orbelle::app {

// The program's built-in resources, compiled from
// resources/orbelle.gresource.xml into the binary and read through
// app::Resources. They are registered by hand: a resource object in a static
// library that nothing references is dropped by the linker, and its
// constructor with it.
class Bundle {
public:
    // Once per process, before anything reads a resource; later calls do
    // nothing.
    static void registerResources();
};

} // namespace orbelle::app
