#pragma once

namespace orbelle::ui {

// Covers the page while long work runs.
class ActivityOverlay {
public:
    virtual ~ActivityOverlay() = default;
    virtual void show() = 0;
    virtual void hide() = 0;
};

} // namespace orbelle::ui
