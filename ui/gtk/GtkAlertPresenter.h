#pragma once

#include "ui/base/AlertPresenter.h"

#include <gtkmm/applicationwindow.h>
#include <sigc++/connection.h>

#include <memory>
#include <vector>

namespace orbelle::ui::gtk {

class MainWindow;

// Alerts as the desktop's message dialogs above the main window, attached to
// it: one asked while the window is closed waits for it, and comes with it
// (over it) when it is made again, as does one shown before it went. The
// alert's title is the heading; Escape and the close button answer with its
// cancel button (none: only a button answers); the suggested and the
// destructive answers are styled as such; the keyboard starts on the default
// answer (AlertRoles::byDefault), which Return gives; many or long answers
// are a scrolling list of names cut short. A reader names each answer by its
// words and reads the message as the dialog's description. Every alert
// shown is logged:
//   alert shown tag=<n|-> title="<title>" message="<message>"
// and one that waits for the window:
//   alert held until the window is back tag=<n|-> title="<title>"
class GtkAlertPresenter : public AlertPresenter {
public:
    explicit GtkAlertPresenter(MainWindow& parent);
    ~GtkAlertPresenter() override;
    GtkAlertPresenter(const GtkAlertPresenter&) = delete;
    GtkAlertPresenter& operator=(const GtkAlertPresenter&) = delete;

    void present(Alert alert, AnswerHandler onAnswer) override;
    bool answerTop(int button) override;
    size_t count() const override;
    bool withdraw(int tag) override;

    // The failures asked while the window was closed and not shown since,
    // in the order they were asked: what the user must know and has not
    // seen yet. A question or a hint waits for the window.
    std::vector<Alert> unseen() const;

private:
    struct Shown;
    // Its dialog, over and attached to parent.
    void show(Shown* shown, Gtk::ApplicationWindow& parent);
    void windowMade(Gtk::ApplicationWindow& window);
    void showWithWindow(Gtk::ApplicationWindow& window);
    void answer(Shown* shown, int button);
    void addChoice(Shown* shown, std::size_t index);
    // Hidden now, destroyed from an idle callback.
    void retire(std::unique_ptr<Shown> closing);
    void releaseClosed();

    MainWindow& parent_;
    sigc::connection windowMade_;
    // The map of the window made again, then the idle after its present.
    sigc::connection mapped_;
    // Shown and waiting ones (no dialog yet), the last asked last.
    std::vector<std::unique_ptr<Shown>> open_;
    // Windows whose button was pressed: destroyed once that press is over.
    std::vector<std::unique_ptr<Shown>> closed_;
    struct Idle;
    std::unique_ptr<Idle> releaseIdle_;
};

} // namespace orbelle::ui::gtk
