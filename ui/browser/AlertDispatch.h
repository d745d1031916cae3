#pragma once

#include <functional>
#include <optional>
#include <vector>

namespace orbelle::ui {

class BrowserController;
struct AlertAnswer;

// The browser screen's answers to its alerts: (tag, button index) →
// operation. Each feature that shows a browser alert adds its row here.
// Alerts of other screens are answered by their own controllers.
class AlertDispatch {
public:
    using Operation = std::function<void(BrowserController&, const AlertAnswer&)>;
    struct Row {
        int tag;
        // Every button when none.
        std::optional<int> button;
        Operation run;
    };

    static const std::vector<Row>& table();
    // Runs the first matching row; false when none matches.
    static bool dispatch(BrowserController& screen, const AlertAnswer& answer);
};

} // namespace orbelle::ui
