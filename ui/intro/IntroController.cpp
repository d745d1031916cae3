/*
 * Runs the introduction's slides and its single button. load() builds one slide, or two when isEEA
 * is set, and titles the button. A click asks the view to page forward, but currentPage_ moves
 * only when the view reports the page through pageChanged, which also retitles the button. On the
 * last page the click, like close(), dismisses the view once; after the view is gone, the goHome
 * and network-check hooks run.
 */
#include "ui/intro/IntroController.h"

#include "sdk/cpp/base/MainThreadCheck.h"

#include "app/base/Localization.h"

namespace orbelle::ui {

IntroController::IntroController(IntroView& view, Hooks hooks) : view_(view), hooks_(std::move(hooks)) {}

std::vector<IntroSlide> IntroController::createSlides(bool isEEA, const std::string& privacyAddress) {
    std::vector<IntroSlide> slides;
    IntroSlide intro;
    intro.title = "ORBELLE";
    intro.detail = app::tr("The app automatically connects to your Razu TV. Please watch the video tutorials or "
                           "visit the FAQ for help.");
    intro.image = "Logo";
    slides.push_back(std::move(intro));
    if (isEEA) {
        IntroSlide privacy;
        privacy.title = app::tr("Privacy");
        privacy.detail = app::tr("This app automatically sends anonymized diagnostic and usage data to help the "
                                 "developers to improve the app. You can opt-out from sending analytics data at any "
                                 "time in the Settings menu.") +
                         "\n\n" + app::tr("By using the app you also agree to our privacy policy:") + "\n\n" +
                         privacyAddress;
        privacy.detailSelectable = true;
        privacy.link = privacyAddress;
        privacy.image = "Logo";
        slides.push_back(std::move(privacy));
    }
    return slides;
}

void IntroController::load() {
    TIDELINK_MAIN_THREAD_ONLY();
    std::vector<IntroSlide> slides = createSlides(hooks_.isEEA, hooks_.privacyAddress);
    numberOfPages_ = slides.size();
    currentPage_ = 0;
    view_.showSlides(slides);
    // Outside the listed countries the button closes; inside it keeps its
    // initial "Next" until the last page.
    view_.setButtonTitle(hooks_.isEEA ? app::tr("Next") : app::tr("Close"));
}

void IntroController::buttonClicked() {
    TIDELINK_MAIN_THREAD_ONLY();
    if (dismissing_) {
        return;
    }
    // With two slides: on page 0 a click asks the view for page 1 and returns; once pageChanged(1)
    // has set currentPage_, the next click finishes. With one slide, the first click finishes.
    if (currentPage_ + 1 < numberOfPages_) {
        view_.pageTo(currentPage_ + 1);
        return;
    }
    finish();
}

void IntroController::close() {
    TIDELINK_MAIN_THREAD_ONLY();
    if (!dismissing_)
        finish();
}

void IntroController::finish() {
    dismissing_ = true;
    // The hooks are copied into the callback, so they stay valid even if the controller is gone
    // when the view calls back; an empty hook is skipped.
    view_.dismiss([goHome = hooks_.goHome, check = hooks_.checkNetworkPolicy] {
        if (goHome) {
            goHome();
        }
        if (check) {
            check();
        }
    });
}

void IntroController::pageChanged(std::size_t page) {
    TIDELINK_MAIN_THREAD_ONLY();
    // A repeated report of the same page, or a page past the slide count, is ignored.
    if (page == currentPage_ || page >= numberOfPages_) {
        return;
    }
    currentPage_ = page;
    if (page + 1 == numberOfPages_) {
        view_.setButtonTitle(hooks_.isEEA ? app::tr("I agree") : app::tr("Close"));
    } else {
        view_.setButtonTitle(app::tr("Next"));
    }
}

} // namespace orbelle::ui
