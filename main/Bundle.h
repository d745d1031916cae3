#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orbelle::app {

// The program's built-in resources (style sheet, icon), compiled from
// resources/orbelle.gresource.xml into the binary. They are registered by
// hand: a resource object in a static library that nothing references is
// dropped by the linker, and its constructor with it.
class Bundle {
public:
    // Under this path; GtkApplication finds its icons under <base>/icons.
    static constexpr char kResourceBase[] = "/org/orbelle/Orbelle";

    // Once per process, before the application starts; later calls do nothing.
    static void registerResources();

    // The bytes of a resource under kResourceBase ("scripts/player.js");
    // none when there is no such resource. Registers them first.
    static std::optional<std::string> text(std::string_view path);
    // A page script by its name ("override"): scripts/<name>.js.
    static std::optional<std::string> pageScript(std::string_view name);
};

} // namespace orbelle::app
