// The pure rules behind the found videos: markers, strict base64, list
// titles and share texts (their addresses: VideoAddress, tested with the
// hand-off's rules).

#include "ui/browser/found/AddressFilter.h"
#include "ui/browser/found/ItemSources.h"
#include "ui/browser/found/StrictBase64.h"
#include "ui/browser/found/YoutubeTitle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

using namespace orbelle::ui;

namespace {

TEST(AddressFilterTest, TheTwoListsHold40And41DistinctMarkers) {
    const AddressFilter filter;
    const auto& playVideo = filter.playVideoMarkers();
    const auto& contents = filter.tableOfContentsMarkers();
    EXPECT_EQ(playVideo.size(), 40u);
    EXPECT_EQ(contents.size(), 41u);
    // Copying into a set drops repeats, so a set as large as the list proves every marker appears
    // only once.
    EXPECT_EQ(std::set<std::string>(playVideo.begin(), playVideo.end()).size(), 40u);
    EXPECT_EQ(std::set<std::string>(contents.begin(), contents.end()).size(), 41u);
    // Only the play-video markers are checked for lower case here; the contents list is not.
    for (const auto& marker : playVideo)
        EXPECT_EQ(marker, [&] {
            std::string lower = marker;
            std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
            return lower;
        }()) << "markers are tested against lower-case addresses";
}

TEST(AddressFilterTest, MarkersDifferOnlyInTheAdFolders) {
    // With the two extra lists given here, the studio.mp4 address and the ads.example host fail
    // both checks, as the last cases show.
    const AddressFilter filter({{"studio.mp4"}, {"ads.example"}});
    struct Case {
        const char* address;
        bool playVideo;
        bool contents;
    };
    // The video_ads folder and the pltype=adhost query fail only the contents check;
    // web_video_ads, banner and 1.mp4 fail both checks.
    const Case cases[] = {
        {"https://example.org/movie.mp4", true, true},
        {"https://example.org/web_video_ads/a.mp4", false, false},
        {"https://example.org/video_ads/a.mp4", true, false},
        {"https://example.org/v.mp4?pltype=adhost", true, false},
        {"https://example.org/banner/a.mp4", false, false},
        {"https://example.org/1.mp4", false, false},
        {"https://example.org/studio.mp4", false, false},
        {"https://ads.example/a.mp4", false, false},
        {"https://example.org/paramount.mp4", true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(filter.passesPlayVideo(c.address), c.playVideo) << c.address;
        EXPECT_EQ(filter.passesTableOfContents(c.address), c.contents) << c.address;
    }
}

// Strict decoding accepts only the standard alphabet in whole four-character groups, with padding
// only at the very end; the empty text decodes to an empty string, while any whitespace, missing
// padding, padding mid-text or the URL-safe letters give no result.
TEST(StrictBase64Test, OnlyTheAlphabetWithItsPaddingDecodes) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"", std::string()},
        {"TWFu", std::string("Man")},
        {"TWE=", std::string("Ma")},
        {"TQ==", std::string("M")},
        {"+/+/", std::string("\xfb\xff\xbf")},
        {"TWFu\n", std::nullopt},
        {"TW\nFu", std::nullopt},
        {"TW Fu", std::nullopt},
        {"TWE", std::nullopt},
        {"TQ=", std::nullopt},
        {"T===", std::nullopt},
        {"TQ==TWFu", std::nullopt},
        {"TW-_", std::nullopt},
        {"====", std::nullopt},
    };
    // Each result is compared as an optional, so a decode that fails must give nullopt rather than
    // an empty string.
    for (const auto& [text, bytes] : cases)
        EXPECT_EQ(decodeStrictBase64(text), bytes) << text;
}

// On a YouTube host the page title is kept, and a bare "- YouTube" also asks for the table to be
// reloaded. A googlevideo address, or a local blob.m3u8 or data.m3u8 playlist, gets a fixed name.
// Other pages, and an empty host, fall back to the video address itself.
TEST(YoutubeTitleTest, TheListTitleFollowsThePageAndTheAddress) {
    const YoutubeTitle titles;
    struct Case {
        const char* video;
        const char* host;
        const char* pageTitle;
        const char* title;
        bool reload;
    };
    const Case cases[] = {
        {"https://cdn.example/v.mp4", "m.youtube.com", "A cat - YouTube", "A cat - YouTube", false},
        {"https://cdn.example/v.mp4", "m.youtube.com", "- YouTube", "- YouTube", true},
        {"https://cdn.example/v.mp4", "orbelle.org", "Help", "Help", false},
        {"https://r1.googlevideo.com/videoplayback", "example.org", "Page", "Embedded Video", false},
        {"http://10.0.0.2:8080/blob.m3u8?1.000000", "example.org", "Page", "Blob Video", false},
        {"http://10.0.0.2:8080/data.m3u8?1.000000", "example.org", "Page", "Data Video", false},
        {"https://cdn.example/v.mp4", "example.org", "Page", "https://cdn.example/v.mp4", false},
        {"https://cdn.example/v.mp4", "", "Page", "https://cdn.example/v.mp4", false},
    };
    for (const auto& c : cases) {
        const auto title = titles.rewriteYoutubeUrl(c.video, c.host, c.pageTitle);
        EXPECT_EQ(title.text, c.title) << c.video << " on " << c.host;
        EXPECT_EQ(title.reloadTable, c.reload) << c.video << " on " << c.host;
    }
}

// Placeholder gives no text and keeps the video address. Facebook, Twitter and Mail pair their own
// wording with the share address S. Other returns V for both.
TEST(ItemSourcesTest, EachTargetGetsItsWordingAndAddress) {
    using Target = ItemSources::Target;
    struct Case {
        Target target;
        const char* text;
        const char* address;
    };
    const Case cases[] = {
        {Target::Placeholder, "", "V"},
        {Target::Facebook, "#Streaming V with Orbelle for #RazuTV. Check out https://orbelle.org", "S"},
        {Target::Twitter, "#Streaming V with @orbelleapp for #RazuTV", "S"},
        {Target::Mail, "I'm streaming V with Orbelle for Razu TV from", "S"},
        {Target::Other, "V", "V"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ItemSources::text(c.target, "V"), c.text);
        EXPECT_EQ(ItemSources::address(c.target, "V", "S"), c.address);
    }
    // The mail body is the Mail wording followed by a space and the share address, passed as
    // separate xdg-email arguments.
    EXPECT_EQ(ItemSources::subject(), "Orbelle for Razu TV");
    EXPECT_EQ(ItemSources::mailCommand("V", "S"),
              (std::vector<std::string>{"xdg-email", "--subject", "Orbelle for Razu TV", "--body",
                                        "I'm streaming V with Orbelle for Razu TV from S"}));
}

} // namespace
