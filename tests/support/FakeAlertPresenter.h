#pragma once

#include "ui/base/AlertPresenter.h"

#include <cstddef>
#include <stdexcept>
#include <utility>
#include <vector>

namespace orbelletest {

// Keeps presented alerts so a controller test can see them and answer
// them as the user would, by tag and button index.
class FakeAlertPresenter : public orbelle::ui::AlertPresenter {
public:
    struct Shown {
        orbelle::ui::Alert alert;
        AnswerHandler onAnswer;
    };

    void present(orbelle::ui::Alert alert, AnswerHandler onAnswer) override {
        shown_.push_back({std::move(alert), std::move(onAnswer)});
        open_.push_back(shown_.size() - 1);
    }

    bool answerTop(int button) override { return answer(button, {}); }
    size_t count() const override { return open_.size(); }
    bool withdraw(int tag) override {
        const auto before = open_.size();
        std::erase_if(open_, [this, tag](size_t index) { return shown_[index].alert.tag == tag; });
        return open_.size() != before;
    }

    // Presses a button of the alert on top, with the text field holding text.
    bool answer(int button, std::string text) {
        if (open_.empty()) {
            return false;
        }
        Shown& top = shown_[open_.back()];
        if (button < 0 || static_cast<size_t>(button) >= top.alert.buttons.size()) {
            return false;
        }
        open_.pop_back();
        orbelle::ui::AlertAnswer answer{top.alert.tag, button, top.alert.textField ? std::move(text) : std::string()};
        if (top.onAnswer) {
            top.onAnswer(answer);
        }
        return true;
    }

    // Presses a button of the newest open alert with this tag, wherever it
    // stands, as the user would once those above it went; false when none
    // is open or it has no such button.
    bool answerTagged(int tag, int button) {
        for (size_t position = open_.size(); position-- > 0;) {
            const size_t index = open_[position];
            const Shown& shown = shown_[index];
            if (shown.alert.tag != tag)
                continue;
            if (button < 0 || static_cast<size_t>(button) >= shown.alert.buttons.size())
                return false;
            open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(position));
            open_.push_back(index);
            return answer(button, {});
        }
        return false;
    }

    // The alert on top; throws when none is open.
    const orbelle::ui::Alert& top() const {
        if (open_.empty()) {
            throw std::logic_error("no alert is open");
        }
        return shown_[open_.back()].alert;
    }

    // Every alert presented so far, answered or not, in order.
    std::vector<orbelle::ui::Alert> history() const {
        std::vector<orbelle::ui::Alert> alerts;
        for (const Shown& shown : shown_) {
            alerts.push_back(shown.alert);
        }
        return alerts;
    }

private:
    std::vector<Shown> shown_;
    std::vector<size_t> open_;
};

} // namespace orbelletest
