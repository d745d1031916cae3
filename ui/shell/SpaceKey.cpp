/*
 * Space does nothing while a text field, web page or pressed control has focus, or while no media
 * is loaded; otherwise it pauses playing media and plays paused media.
 */
#include "ui/shell/SpaceKey.h"

namespace orbelle::ui {

std::optional<SpaceKey::Command> SpaceKey::command(Focus focus, bool mediaLoaded, bool playing) {
    switch (focus) {
    case Focus::TextField:
    case Focus::WebPage:
    case Focus::PressedControl:
        return std::nullopt;
    case Focus::Nothing:
    case Focus::OtherWidget:
        break;
    }
    if (!mediaLoaded)
        return std::nullopt;
    return playing ? Command::Pause : Command::Play;
}

} // namespace orbelle::ui
