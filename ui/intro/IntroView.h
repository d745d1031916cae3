#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace orbelle::ui {

// One page of the introduction.
struct IntroSlide {
    std::string title;
    bool titleSelectable = false;
    std::string detail;
    // Selectable so that its link can be followed.
    bool detailSelectable = false;
    // An address in the detail shown as a link; empty for none.
    std::string link;
    // The image's resource name.
    std::string image;
};

// The introduction presented over the main window: slides that page
// sideways, a page indicator and one button under them. Main thread only.
class IntroView {
public:
    virtual ~IntroView() = default;
    virtual void showSlides(const std::vector<IntroSlide>& slides) = 0;
    virtual void setButtonTitle(const std::string& title) = 0;
    // Pages to the slide, animated; the view reports the page it settles on.
    virtual void pageTo(std::size_t page) = 0;
    // Closes the introduction, animated; whenGone runs once it is gone.
    virtual void dismiss(std::function<void()> whenGone) = 0;
};

} // namespace orbelle::ui
