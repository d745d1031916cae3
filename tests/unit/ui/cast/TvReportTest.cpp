// What the TV's pushed status says went wrong, in the user's words.

#include "ui/cast/TvReport.h"

#include "tideplay/client/MediaPlayerStatus.h"

#include <gtest/gtest.h>

namespace {

using orbelle::ui::TvReport;

constexpr char kHeadline[] = "The TV reports an error:";

TEST(TvReportTest, AnErrorStateOrConditionIsReportedWithItsCondition) {
    struct Case {
        int state;
        int condition;
        const char* reason; // none: no error
    };
    const Case cases[] = {
        {tideplay::ERROR, tideplay::ERROR_CONTENT,
         "It cannot play this video: it was not found, or its format is not supported."},
        {tideplay::ERROR, tideplay::ERROR_CHANNEL, "It cannot reach this video over the network."},
        {tideplay::ERROR, tideplay::ERROR_UNKNOWN, "It gave no reason."},
        {tideplay::ERROR, tideplay::GOOD, "It gave no reason."},
        {tideplay::ERROR, tideplay::WARN_CONTENT, "Part of this video is damaged."},
        {tideplay::ERROR, tideplay::WARN_BANDWIDTH, "The network is too slow for this video."},
        // A number outside the enumeration travels as it is.
        {tideplay::ERROR, 42, "It gave no reason."},
        // The condition alone can say it.
        {tideplay::PREPARING_MEDIA, tideplay::ERROR_CHANNEL, "It cannot reach this video over the network."},
        {tideplay::PLAYING, tideplay::ERROR_UNKNOWN, "It gave no reason."},
        // Warnings and good states are no error.
        {tideplay::PLAYING, tideplay::WARN_BANDWIDTH, nullptr},
        {tideplay::PAUSED, tideplay::WARN_CONTENT, nullptr},
        {tideplay::PLAYING, tideplay::GOOD, nullptr},
        {tideplay::DONE, tideplay::GOOD, nullptr},
        {tideplay::NO_MEDIA, 42, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.state << " condition " << c.condition);
        const auto error = TvReport::errorOf(c.state, c.condition);
        if (!c.reason) {
            EXPECT_FALSE(error);
            continue;
        }
        ASSERT_TRUE(error);
        EXPECT_EQ(error->headline, kHeadline);
        EXPECT_EQ(error->reason, c.reason);
    }
}

} // namespace
