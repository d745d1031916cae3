#pragma once

#include "ui/intro/IntroView.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/stack.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <vector>

namespace orbelle::ui {
class MenuWiring;
class IntroController;
} // namespace orbelle::ui

namespace orbelle::ui::gtk {

// The introduction as a modal window over the main window: the slides in a
// stack that slides sideways, a page indicator and the one button, bound to
// the controller the menu wiring makes for it; it goes with the window.
class IntroWindow final : public ui::IntroView {
public:
    static constexpr char kLogoIcon[] = "org.orbelle.Orbelle";

    // `finished` runs after the last button's work (the browser home, the
    // local-network probe). parent: none while the main window is closed.
    IntroWindow(MenuWiring& wiring, Gtk::Window* parent, std::function<void()> finished = {});
    ~IntroWindow() override;
    IntroWindow(const IntroWindow&) = delete;
    IntroWindow& operator=(const IntroWindow&) = delete;

    void present();
    IntroController& controller() { return *controller_; }
    Gtk::Window& window() { return window_; }
    std::string buttonTitle() const;

    // ui::IntroView
    void showSlides(const std::vector<IntroSlide>& slides) override;
    void setButtonTitle(const std::string& title) override;
    void pageTo(std::size_t page) override;
    void dismiss(std::function<void()> whenGone) override;

private:
    void visibleChildChanged();
    void updateIndicator(std::size_t page);

    Gtk::Window window_;
    Gtk::Box column_{Gtk::Orientation::VERTICAL};
    Gtk::Stack stack_;
    Gtk::Label indicator_;
    Gtk::Button button_;
    std::vector<std::unique_ptr<Gtk::Widget>> slides_;
    MenuWiring& wiring_;
    // The wiring's, while the window lives.
    IntroController* controller_ = nullptr;
    sigc::connection pageWatch_;
    sigc::connection closeWatch_;
};

} // namespace orbelle::ui::gtk
