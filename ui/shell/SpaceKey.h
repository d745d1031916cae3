#pragma once

#include <optional>

namespace orbelle::ui {

// Space plays or pauses what the TV shows, unless the key belongs to
// where the keyboard is: a text field takes it as text, and a web page may
// have one of its own (its script sees the key, not us).
struct SpaceKey {
    // PressedControl: a control that Space itself presses (the found-video
    // row), marked with kPressedBySpace as object data.
    enum class Focus { Nothing, TextField, WebPage, PressedControl, OtherWidget };
    static constexpr char kPressedBySpace[] = "orbelle-pressed-by-space";
    enum class Command { Play, Pause };

    // Nothing when the key is not ours: it goes on to the focused widget.
    static std::optional<Command> command(Focus focus, bool mediaLoaded, bool playing);
};

} // namespace orbelle::ui
