/*
 * Builds the application's action rows. Each table function wraps the given commands into
 * AppAction records holding a name, a parameter type, shortcut strings and a run function that
 * takes an ActionValue. The helpers tie each parameter type to the variant alternative run reads:
 * Int32 reads std::int32_t, Int64 reads std::int64_t and Text reads std::string. The commands are
 * moved into the rows' run closures.
 */
#include "ui/shell/AppActionTable.h"

namespace orbelle::ui {

namespace {

// std::get throws std::bad_variant_access if run gets another alternative, so the row must be
// activated with a 32-bit integer.
AppAction integer(std::string name, std::function<void(int)> run) {
    return {std::move(name), ActionParameter::Int32, {},
            [run = std::move(run)](const ActionValue& value) { run(std::get<std::int32_t>(value)); }};
}

// Works like integer, but for text rows; the command receives the string by reference.
AppAction text(std::string name, std::function<void(const std::string&)> run) {
    return {std::move(name), ActionParameter::Text, {},
            [run = std::move(run)](const ActionValue& value) { run(std::get<std::string>(value)); }};
}

} // namespace

// The value is ignored, so a parameterless row's run accepts any ActionValue.
AppAction AppActionTable::plain(std::string name, std::function<void()> run, std::vector<std::string> accelerators) {
    return {std::move(name), ActionParameter::None, std::move(accelerators),
            [run = std::move(run)](const ActionValue&) { run(); }};
}

// Shortcut strings use the toolkit's accelerator notation and are only stored here.
std::vector<AppAction> AppActionTable::shellTable(ShellCommands commands) {
    return {
        plain("quit", std::move(commands.quit), {"<Control>q"}),
        plain("toggle-menu", std::move(commands.toggleMenu), {"F9"}),
        integer("alert-answer", std::move(commands.answerAlert)),
    };
}

std::vector<AppAction> AppActionTable::browserTable(BrowserCommands commands) {
    return {
        text("open-url", std::move(commands.openUrl)),
        plain("go-back", std::move(commands.goBack), {"<Alt>Left"}),
        plain("go-forward", std::move(commands.goForward), {"<Alt>Right"}),
        plain("reload", std::move(commands.reload), {"<Control>r", "F5"}),
        plain("stop-loading", std::move(commands.stopLoading), {"Escape"}),
        plain("go-home", std::move(commands.goHome), {"<Alt>Home"}),
        plain("open-frames", std::move(commands.openFrames)),
        plain("search", std::move(commands.search), {"<Control>l"}),
        plain("tap-toast", std::move(commands.tapToast)),
    };
}

std::vector<AppAction> AppActionTable::localMediaTable(std::function<void(const std::string& path)> castFile) {
    return {text("cast-file", std::move(castFile))};
}

std::vector<AppAction> AppActionTable::castTable(CastCommands commands) {
    return {
        plain("connect-device", std::move(commands.connectDevice)),
        plain("disconnect", std::move(commands.disconnect)),
        integer("cast-video", std::move(commands.castVideo)),
    };
}

std::vector<AppAction> AppActionTable::playbackTable(PlaybackCommands commands) {
    return {
        plain("play", std::move(commands.play)),
        plain("pause", std::move(commands.pause)),
        {"seek", ActionParameter::Int64, {},
         [seek = std::move(commands.seek)](const ActionValue& value) { seek(std::get<std::int64_t>(value)); }},
        plain("fast-forward", std::move(commands.fastForward)),
        plain("rewind", std::move(commands.rewind)),
        plain("stop-cast", std::move(commands.stopCast)),
    };
}

std::vector<AppAction> AppActionTable::menuTable(MenuCommands commands) {
    return {
        text("menu-select", std::move(commands.select)),
        plain("send-feedback", std::move(commands.sendFeedback)),
        plain("update-adblocker", std::move(commands.updateAdblocker)),
    };
}

std::vector<AppAction> AppActionTable::introTable(std::function<void()> introButton) {
    return {plain("intro-button", std::move(introButton))};
}

} // namespace orbelle::ui
