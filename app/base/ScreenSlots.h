#pragma once

namespace orbelle::app {

class BrowserScreen;
class FeedbackHook;
class Navigator;

// The screens the window makes after the services, as the services reach
// them: each filled when its screen is made and emptied when it goes (none
// before). The composition root owns the one set. Main thread only.
struct ScreenSlots {
    BrowserScreen* browser = nullptr;
    // The side-menu container, from launch step 13 on.
    Navigator* navigator = nullptr;
    // The side menu's support mail.
    FeedbackHook* feedback = nullptr;
};

} // namespace orbelle::app
