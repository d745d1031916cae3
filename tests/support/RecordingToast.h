#pragma once

#include "ui/base/Toast.h"

#include <string>
#include <vector>

namespace orbelletest {

// Keeps every message shown and its completion, for the test to run.
class RecordingToast final : public orbelle::ui::Toast {
public:
    void show(orbelle::ui::ToastMessage message, Completion completion) override {
        shown.push_back(message);
        completions.push_back(std::move(completion));
    }
    // The texts of the messages shown, in order.
    std::vector<std::string> texts() const {
        std::vector<std::string> result;
        for (const auto& message : shown)
            result.push_back(message.text);
        return result;
    }

    std::vector<orbelle::ui::ToastMessage> shown;
    std::vector<Completion> completions;
};

} // namespace orbelletest
