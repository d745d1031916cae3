// The skip-ad prompt against a host that records what the screen would do.

#include "ui/browser/found/SkipAdPrompt.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace orbelle::ui;

namespace {

// Keeps each toast together with its completion, so a test can later play a tap (true) or its
// absence (false). Function calls are kept with their arguments, and reloads are counted.
struct RecordingHost final : SkipAdPrompt::Host {
    struct Toast {
        std::string title;
        std::string text;
        int seconds;
        ToastCompletion completion;
    };
    struct Call {
        std::string body;
        std::map<std::string, std::string> arguments;
    };
    std::vector<Toast> toasts;
    std::vector<Call> calls;
    int reloads = 0;

    void showToast(const std::string& title, const std::string& text, int seconds,
                   ToastCompletion completion) override {
        toasts.push_back({title, text, seconds, std::move(completion)});
    }
    void callFunction(const std::string& body, const std::map<std::string, std::string>& arguments) override {
        calls.push_back({body, arguments});
    }
    void reloadMainView() override { ++reloads; }
};

// flags is declared before prompt so it exists when prompt is built from it. Tests set and read
// the same flags the prompt changes.
struct SkipAdPromptTest : ::testing::Test {
    RecordingHost host;
    SkipAdPrompt::Flags flags;
    SkipAdPrompt prompt{host, flags};
};

TEST_F(SkipAdPromptTest, ATapSkipsTheAdInTheReportingFrame) {
    // Arguments are the frame token, then two host values; both hosts match here.
    prompt.show("f00d", "example.org", "example.org");
    ASSERT_EQ(host.toasts.size(), 1u);
    EXPECT_EQ(host.toasts[0].title, "Video AD detected");
    EXPECT_EQ(host.toasts[0].text, "Click here to skip Video-Ad");
    EXPECT_EQ(host.toasts[0].seconds, 10);
    // The shared flag stays set while this toast is up, which holds back other prompts.
    EXPECT_TRUE(flags.isShowingToast);
    host.toasts[0].completion(true);
    EXPECT_FALSE(flags.isShowingToast);
    ASSERT_EQ(host.calls.size(), 1u);
    // The frame token travels as a named argument rather than being pasted into the body.
    EXPECT_EQ(host.calls[0].body, "quennetSkipAd(frame);");
    EXPECT_EQ(host.calls[0].arguments, (std::map<std::string, std::string>{{"frame", "f00d"}}));
}

TEST_F(SkipAdPromptTest, WithoutATapNothingRuns) {
    prompt.show("f00d", "example.org", "example.org");
    host.toasts[0].completion(false);
    EXPECT_FALSE(flags.isShowingToast);
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(host.reloads, 0);
}

// The maker's own site gets no prompt. A set showing flag also blocks the prompt, even though no
// toast was recorded for it.
TEST_F(SkipAdPromptTest, NoPromptOnTheMakerSiteOrWhileAnotherToastShows) {
    prompt.show("f00d", "orbelle.org", "orbelle.org");
    EXPECT_TRUE(host.toasts.empty());
    flags.isShowingToast = true;
    prompt.show("f00d", "example.org", "example.org");
    EXPECT_TRUE(host.toasts.empty());
}

// On the video site the first tap reloads the main view instead of skipping, and sets the reload
// flag. While that flag stays set, taps skip in the reporting frame.
TEST_F(SkipAdPromptTest, OnTheVideoSiteTheFirstTapReloadsAndTheNextSkips) {
    prompt.show("a", "m.youtube.com", "m.youtube.com");
    host.toasts.back().completion(true);
    EXPECT_EQ(host.reloads, 1);
    EXPECT_TRUE(host.calls.empty());
    prompt.show("b", "m.youtube.com", "m.youtube.com");
    host.toasts.back().completion(true);
    EXPECT_EQ(host.reloads, 1);
    ASSERT_EQ(host.calls.size(), 1u);
    // A changed address clears the flag: the next tap reloads again.
    flags.youtubeReloaded = false;
    prompt.show("c", "m.youtube.com", "m.youtube.com");
    host.toasts.back().completion(true);
    EXPECT_EQ(host.reloads, 2);
}

// An empty token gives a call with no arguments, so the skip is not aimed at one frame.
TEST_F(SkipAdPromptTest, APromptWithoutATokenSkipsInEveryFrame) {
    prompt.show("", "example.org", "");
    host.toasts[0].completion(true);
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].body, "quennetSkipAd();");
    EXPECT_TRUE(host.calls[0].arguments.empty());
}

} // namespace
