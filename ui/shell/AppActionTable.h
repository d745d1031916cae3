#pragma once

// The application's action table as plain rows. Every user command a test
// must trigger is an "app." action (the toolkit exports them on the session
// bus, org.gtk.Actions), with its parameter and its shortcuts; ui/gtk only
// turns the rows into the toolkit's actions. No toolkit here.

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace orbelle::ui {

// What an action is activated with: nothing, a 32-bit ("i") or 64-bit
// ("x") integer, or a text ("s").
enum class ActionParameter { None, Int32, Int64, Text };
using ActionValue = std::variant<std::monostate, std::int32_t, std::int64_t, std::string>;

struct AppAction {
    // Without the "app." prefix.
    std::string name;
    ActionParameter parameter = ActionParameter::None;
    std::vector<std::string> accelerators;
    // Gets a value of the row's parameter type.
    std::function<void(const ActionValue&)> run;
};

// The commands behind the shell's own rows.
struct ShellCommands {
    std::function<void()> quit;
    std::function<void()> toggleMenu;
    // Presses button `index` of the alert on top.
    std::function<void(int index)> answerAlert;
};

// The browser's commands.
struct BrowserCommands {
    // The text becomes the address field's, then it is opened.
    std::function<void(const std::string& text)> openUrl;
    std::function<void()> goBack;
    std::function<void()> goForward;
    std::function<void()> reload;
    // Ends editing the address while it is edited, else stops loading.
    std::function<void()> stopLoading;
    std::function<void()> goHome;
    std::function<void()> openFrames;
    std::function<void()> search;
    std::function<void()> tapToast;
};

// The cast connection's commands.
struct CastCommands {
    // The cast button: the TV list, the connecting message or the casting sheet.
    std::function<void()> connectDevice;
    std::function<void()> disconnect;
    // Found-video row `row`.
    std::function<void(int row)> castVideo;
};

// The playback bar's commands (the TV's media).
struct PlaybackCommands {
    std::function<void()> play;
    std::function<void()> pause;
    // Absolute, in whole seconds.
    std::function<void(std::int64_t seconds)> seek;
    std::function<void()> fastForward;
    std::function<void()> rewind;
    std::function<void()> stopCast;
};

// The commands of the side menu and the settings screen.
struct MenuCommands {
    // A row by its name ("browser", "settings", "bookmarks", "local-media",
    // "help", "rate", "about").
    std::function<void(const std::string& row)> select;
    std::function<void()> sendFeedback;
    std::function<void()> updateAdblocker;
};

class AppActionTable {
public:
    // A row without parameter.
    static AppAction plain(std::string name, std::function<void()> run, std::vector<std::string> accelerators = {});
    // The shell's rows: app.quit (Ctrl+Q), app.toggle-menu (F9),
    // app.alert-answer (i).
    static std::vector<AppAction> shellTable(ShellCommands commands);
    // app.open-url (s), app.go-back (Alt+Left), app.go-forward (Alt+Right),
    // app.reload (Ctrl+R, F5), app.stop-loading (Escape), app.go-home
    // (Alt+Home), app.open-frames, app.search (Ctrl+L), app.tap-toast.
    static std::vector<AppAction> browserTable(BrowserCommands commands);
    // app.cast-file (s): casts a file of this computer from the local-media
    // screen.
    static std::vector<AppAction> localMediaTable(std::function<void(const std::string& path)> castFile);
    // app.connect-device, app.disconnect, app.cast-video (i).
    static std::vector<AppAction> castTable(CastCommands commands);
    // app.play, app.pause, app.seek (x: whole seconds), app.fast-forward,
    // app.rewind, app.stop-cast.
    static std::vector<AppAction> playbackTable(PlaybackCommands commands);
    // app.menu-select (s), app.send-feedback, app.update-adblocker.
    static std::vector<AppAction> menuTable(MenuCommands commands);
    // app.intro-button: a tap on the introduction's button (nothing when no
    // introduction is shown).
    static std::vector<AppAction> introTable(std::function<void()> introButton);
};

} // namespace orbelle::ui
