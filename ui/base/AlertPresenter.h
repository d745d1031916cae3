#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orbelle::ui {

// An alert the user must answer. Controllers tell their alerts apart by
// tag and the buttons by index, never by toolkit response ids.
struct Alert {
    std::optional<int> tag;
    std::string title;
    std::string message;
    std::vector<std::string> buttons;
    // A text field under the message, with this initial text, when set.
    std::optional<std::string> textField;
    // The answer that leaves things as they are, where the screen names one
    // (its words need not say so); otherwise the words decide. Where no
    // other answer is suggested (a choice among several), a named one is
    // also the default: the keyboard starts on it, Return gives it.
    std::optional<int> cancel = std::nullopt;
    // It says that a cast the user asked for failed: the user must know it
    // even where it cannot be answered (a question or a hint can wait).
    bool failure = false;
};

// An untagged alert that only tells: one OK button.
Alert plainAlert(std::string title, std::string message);

struct AlertAnswer {
    std::optional<int> tag;
    int button = 0;
    // What the text field held; empty without one.
    std::string text;
};

// The answer of an alert a part showed: logged ("alert answer tag=N
// button=M"), then passed to `answer` only while the part that showed the
// alert is alive (`alive` holds true).
std::function<void(const AlertAnswer&)> answerWhileAlive(std::weak_ptr<bool> alive,
                                                          std::function<void(const AlertAnswer&)> answer);

// Shows alerts one above the other; the one on top is answered first.
class AlertPresenter {
public:
    using AnswerHandler = std::function<void(const AlertAnswer&)>;

    virtual ~AlertPresenter() = default;
    // The handler runs once, when a button of this alert is pressed.
    virtual void present(Alert alert, AnswerHandler onAnswer) = 0;
    // Presses button `button` of the alert on top; false when there is no
    // alert or no such button.
    virtual bool answerTop(int button) = 0;
    virtual size_t count() const = 0;
    // Takes every open alert with this tag away unanswered (what it asked
    // no longer stands); false when none was open.
    virtual bool withdraw(int tag) = 0;
};

} // namespace orbelle::ui
