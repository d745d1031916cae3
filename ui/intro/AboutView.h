#pragma once

#include <string>

namespace orbelle::ui {

// The about page. Main thread only.
class AboutView {
public:
    virtual ~AboutView() = default;
    virtual void setVersionText(const std::string& text) = 0;
};

} // namespace orbelle::ui
