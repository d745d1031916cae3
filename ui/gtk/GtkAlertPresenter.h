#pragma once

#include "ui/base/AlertPresenter.h"

#include <memory>
#include <vector>

namespace orbelle::ui::gtk {

class MainWindow;

// Alerts as the desktop's message dialogs above the main window (on their
// own while it is closed): the
// alert's title is the heading; Escape and the close button answer with its
// cancel button (none: only a button answers); the suggested and the
// destructive answers are styled as such, and Return gives the suggested
// one, or the cancel one beside a destructive one; many or long answers are a
// scrolling list of names cut short. Every alert shown is logged:
//   alert shown tag=<n|-> title="<title>" message="<message>"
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

private:
    struct Shown;
    void answer(Shown* shown, int button);
    void addChoice(Shown* shown, std::size_t index);
    // Hidden now, destroyed from an idle callback.
    void retire(std::unique_ptr<Shown> closing);
    void releaseClosed();

    MainWindow& parent_;
    std::vector<std::unique_ptr<Shown>> open_;
    // Windows whose button was pressed: destroyed once that press is over.
    std::vector<std::unique_ptr<Shown>> closed_;
    struct Idle;
    std::unique_ptr<Idle> releaseIdle_;
};

} // namespace orbelle::ui::gtk
