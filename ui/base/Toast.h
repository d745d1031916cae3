#pragma once

#include <functional>
#include <string>

namespace orbelle::ui {

// A transient message at the bottom of the window.
struct ToastMessage {
    // May be empty.
    std::string title;
    std::string text;
    int seconds = 3;
    // Black background instead of the default style.
    bool black = false;
};

// Shows transient messages; the texts are plain text, never markup. The
// completion runs once on the main thread: tapped true when the user
// clicked the message (or app.tap-toast ran), false when it timed out or a
// later message replaced it. Main thread only.
class Toast {
public:
    using Completion = std::function<void(bool tapped)>;

    virtual ~Toast() = default;
    virtual void show(ToastMessage message, Completion completion = {}) = 0;
};

} // namespace orbelle::ui
