#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orbelle::app {

// The program's built-in resources (style sheet, icons, page scripts, the
// first copies of the lists), read from the process's registered GResources.
// The program registers its bundle before anything reads it.
class Resources {
public:
    // Under this path; GtkApplication finds its icons under <base>/icons.
    static constexpr char kResourceBase[] = "/org/orbelle/Orbelle";

    // The bytes of a resource under kResourceBase ("scripts/player.js");
    // none when there is no such resource.
    static std::optional<std::string> text(std::string_view path);
    // A page script by its name ("override"): scripts/<name>.js.
    static std::optional<std::string> pageScript(std::string_view name);
};

} // namespace orbelle::app
