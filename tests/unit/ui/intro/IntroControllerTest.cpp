/*
 * Drives IntroController through a fake view that echoes every `pageTo` back as `pageChanged`, as
 * a paging stack would. The view holds the dismiss callback until the test fires it. A parameter
 * table checks the button titles tap by tap for both user kinds, including that the closing
 * callbacks run only after dismissal. Other tests check swipes reported directly and the slide
 * texts built by `createSlides`.
 */
#include "ui/intro/IntroController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using orbelle::ui::IntroController;
using orbelle::ui::IntroSlide;

namespace {

// Pages at once and reports the page back, as the stack does.
class FakeIntroView final : public orbelle::ui::IntroView {
public:
    void showSlides(const std::vector<IntroSlide>& shown) override { slides = shown; }
    void setButtonTitle(const std::string& title) override { button = title; }
    // Calling back into the controller makes a button tap complete its paging in one step. The
    // null check covers calls made before `IntroRun` wires the pointer.
    void pageTo(std::size_t page) override {
        shownPage = page;
        if (controller)
            controller->pageChanged(page);
    }
    // The callback is stored, not run, so the test decides when the intro is gone.
    void dismiss(std::function<void()> whenGone) override {
        ++dismissals;
        gone = std::move(whenGone);
    }

    IntroController* controller = nullptr;
    std::vector<IntroSlide> slides;
    std::string button;
    std::size_t shownPage = 0;
    int dismissals = 0;
    std::function<void()> gone;
};

struct IntroRun {
    std::vector<std::string> calls;
    FakeIntroView view;
    IntroController controller;

    // Each callback records its name, giving the order in which the controller runs them.
    explicit IntroRun(bool isEEA)
        : controller(view, {isEEA, "https://orbelle.org/app/privacy.html", [this] { calls.push_back("goHome"); },
                            [this] { calls.push_back("checkWithFirstRun(false)"); }}) {
        // The back pointer is set before `load` so that paging done by `load` reaches the
        // controller.
        view.controller = &controller;
        controller.load();
    }
};

struct TapCase {
    bool isEEA;
    // Button title after load and after each tap, until the intro goes.
    std::vector<std::string> titles;
    std::size_t slides;
};

class IntroTapTable : public ::testing::TestWithParam<TapCase> {};

TEST_P(IntroTapTable, EachTapPagesForwardAndTheLastClosesThenGoesHomeThenProbes) {
    const TapCase& tapCase = GetParam();
    IntroRun run(tapCase.isEEA);
    ASSERT_EQ(run.view.slides.size(), tapCase.slides);
    ASSERT_EQ(run.controller.numberOfPages(), tapCase.slides);
    std::vector<std::string> titles{run.view.button};
    // All taps but the last page forward. With one slide this loop does not run.
    for (std::size_t tap = 0; tap + 1 < tapCase.slides; ++tap) {
        run.controller.buttonClicked();
        EXPECT_EQ(run.view.shownPage, tap + 1);
        EXPECT_EQ(run.controller.currentPage(), tap + 1);
        titles.push_back(run.view.button);
    }
    EXPECT_EQ(titles, tapCase.titles);
    EXPECT_EQ(run.view.dismissals, 0);

    run.controller.buttonClicked();
    // The first tap on the last page dismisses once. The repeated tap must not dismiss again.
    run.controller.buttonClicked();  // a tap while it closes does nothing more
    ASSERT_EQ(run.view.dismissals, 1);
    EXPECT_TRUE(run.calls.empty()) << "nothing before the intro is gone";
    // Only now do "goHome" and then "checkWithFirstRun(false)" run.
    run.view.gone();
    EXPECT_EQ(run.calls, (std::vector<std::string>{"goHome", "checkWithFirstRun(false)"}));
}

INSTANTIATE_TEST_SUITE_P(Users, IntroTapTable,
                         ::testing::Values(TapCase{false, {"Close"}, 1}, TapCase{true, {"Next", "I agree"}, 2}));

TEST(IntroControllerTest, SwipingBackToTheFirstSlideTitlesNextAndTheSameTitleIsNotResent) {
    IntroRun run(true);
    run.controller.pageChanged(1);
    EXPECT_EQ(run.view.button, "I agree");
    run.controller.pageChanged(0);
    EXPECT_EQ(run.view.button, "Next");
    // This marker shows that a title equal to the current one is not sent again, and that an
    // out-of-range page (7) changes neither the title nor `currentPage`.
    run.view.button = "untouched";
    run.controller.pageChanged(0);
    run.controller.pageChanged(7);
    EXPECT_EQ(run.view.button, "untouched");
    EXPECT_EQ(run.controller.currentPage(), 0u);
}

TEST(IntroControllerTest, SlidesCarryTheirTextsAndOnlyThePrivacyDetailIsSelectable) {
    const std::string privacy = "https://orbelle.org/app/privacy.html";
    std::vector<IntroSlide> slides = IntroController::createSlides(true, privacy);
    ASSERT_EQ(slides.size(), 2u);
    EXPECT_EQ(slides[0].title, "ORBELLE");
    EXPECT_FALSE(slides[0].titleSelectable);
    EXPECT_FALSE(slides[0].detailSelectable);
    EXPECT_EQ(slides[0].image, "Logo");
    EXPECT_EQ(slides[0].detail, "The app automatically connects to your Razu TV. Please watch the video tutorials "
                                "or visit the FAQ for help.");
    EXPECT_EQ(slides[1].title, "Privacy");
    EXPECT_TRUE(slides[1].detailSelectable);
    EXPECT_EQ(slides[1].link, privacy);
    EXPECT_EQ(slides[1].detail,
              "This app automatically sends anonymized diagnostic and usage data to help the developers to improve "
              "the app. You can opt-out from sending analytics data at any time in the Settings menu.\n\n"
              "By using the app you also agree to our privacy policy:\n\n" +
                  privacy);
}

} // namespace
