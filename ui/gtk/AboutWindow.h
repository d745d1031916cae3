#pragma once

#include <string>

typedef struct _GtkWidget GtkWidget;

namespace orbelle::ui::gtk {

class MainWindow;

// The desktop's About window: name and icon, the version line, what the
// program does, its web site, support and credits. Made on each present
// and gone when closed. Main thread only.
class AboutWindow {
public:
    static constexpr char kDescription[] =
        "Orbelle casts web videos and your own media from this computer to a Razu TV on the local network.";
    static constexpr char kDevelopers[] = "The Orbelle developers";

    AboutWindow(MainWindow& parent, std::string shortVersion);
    ~AboutWindow();
    AboutWindow(const AboutWindow&) = delete;
    AboutWindow& operator=(const AboutWindow&) = delete;

    void present();
    // The window while it is open, else null.
    GtkWidget* window() const { return window_; }

private:
    MainWindow& parent_;
    std::string shortVersion_;
    GtkWidget* window_ = nullptr;
};

} // namespace orbelle::ui::gtk
