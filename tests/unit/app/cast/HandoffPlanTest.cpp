// The hand-off's plan as tables: for a found video, its place on the retry
// ladder and the answers of its requests and of the quality choice, the
// steps the hand-off is told to run, in order; and the ladder itself.

#include "app/cast/HandoffPlan.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using orbelle::app::FoundVideo;
using orbelle::app::HandoffPlan;
using orbelle::app::HandoffRung;
using orbelle::app::HlsVariant;
using Step = HandoffPlan::Step;
using Kind = Step::Kind;
using Route = HandoffPlan::Route;
using Button = HandoffPlan::QualityButton;

constexpr char kPage[] = "http://10.77.0.1:8080/dir/page.html";
// described() compares every hand-over's metadata with this string, so a step that carries any
// other metadata shows up in its text and fails the table.
constexpr char kMetadata[] =
    R"({"description":"the title","noreplay":true,"title":"http://10.77.0.1"})";

// The suffixes here are what the cases match against. "a.cdn.example" ends in a proxy suffix,
// "x.globalcdn.net" holds the host part, and "embed.player.example" is a player-site referer; each
// of these goes through the proxy. "r1.media.example" ends in the media host suffix, so the plan
// asks the video site first.
orbelle::app::product::VideoHosts hosts() {
    orbelle::app::product::VideoHosts hosts;
    hosts.proxySuffixes = {"cdn.example"};
    hosts.proxyHostPart = ".globalcdn";
    hosts.playerSiteSuffix = "player.example";
    hosts.mediaHostSuffix = "media.example";
    return hosts;
}

// Builds an address-kind FoundVideo on the page kPage with the title "the title"; the referer is
// empty unless a case passes one, which is how the player-site case brings in its referer.
FoundVideo video(const std::string& address, const std::string& referer = {}) {
    return FoundVideo{FoundVideo::Kind::Address, address, kPage, referer, "the title"};
}

// A step as the table reads it.
std::string described(const Step& step) {
    std::string text;
    switch (step.kind) {
    case Kind::Done:
        text = "done";
        break;
    case Kind::NoUrl:
        text = "no url";
        break;
    case Kind::AskVideoSite:
        text = "ask the video site for " + step.address;
        break;
    case Kind::Probe:
        text = "probe " + step.address;
        break;
    case Kind::ReadMaster:
        text = "read master " + step.address;
        break;
    case Kind::AskQuality:
        text = "ask quality";
        break;
    case Kind::HandOver:
        // Any route that is neither Direct nor Proxy prints as the slashes-kept proxy route.
        text = std::string(step.route == Route::Direct    ? "hand over "
                           : step.route == Route::Proxy ? "hand over through the proxy "
                                                        : "hand over through the proxy, slashes kept ") +
               step.address;
        if (step.metadata != kMetadata)
            text += " with other metadata " + step.metadata;
        break;
    }
    // The flag is appended after the kind's text, so even a "done" or "no url" step would show it.
    return step.useProxy ? text + " (proxy from now on)" : text;
}

// With these two variants, the quality buttons run 0 for adaptive, 1 and 2 for the variants in
// this order, and 3 for "Expert 3". For example, button 2 casts hi/720.m3u8.
const std::vector<HlsVariant> kVariants = {
    {"640x360", "800000", "http://10.78.0.2/s/lo/360.m3u8"},
    {"1280x720", "2000000", "http://10.78.0.2/s/hi/720.m3u8"},
};

struct Case {
    const char* name;
    FoundVideo found;
    // The rung the session is on when the plan starts. The cases write it in braces as
    // {throughProxy, asHls}: {} is the first rung, {true, false} the second and {true, true} the
    // third.
    HandoffRung rung;
    // The answers the requests give, when asked.
    std::optional<std::string> manifest;
    // The probe's answer: whether the address turned out to be a playlist.
    bool playlist = false;
    // What masterRead receives as the master playlist's variants.
    std::vector<HlsVariant> variants;
    // The index of the quality button the user presses.
    int button = 0;
    // The expected steps in order, each written the way described() writes it.
    std::vector<std::string> steps;
};

// Runs the plan as the hand-off does, the session's rung following the
// steps' "proxy from now on".
std::vector<std::string> run(HandoffPlan& plan, const Case& c) {
    // This is a copy, because a step's "proxy from now on" raises throughProxy here, and every
    // later answer must see the raised rung.
    HandoffRung rung = c.rung;
    std::vector<std::string> steps;
    Step step = plan.start(c.found, rung);
    // Ten turns is more than any case takes, so a plan that never reaches a final step ends the
    // loop instead of hanging the test.
    for (int turn = 0; turn < 10; ++turn) {
        steps.push_back(described(step));
        if (step.useProxy)
            rung.throughProxy = true;
        switch (step.kind) {
        case Kind::AskVideoSite:
            step = plan.videoSiteAnswered(c.manifest, rung);
            continue;
        case Kind::Probe:
            step = plan.probeAnswered(c.playlist, rung);
            continue;
        case Kind::ReadMaster:
            step = plan.masterRead(c.variants);
            continue;
        case Kind::AskQuality:
            step = plan.qualityChosen(c.button, rung);
            continue;
        // These kinds end the hand-off, so they take no answer and the recorded steps are
        // returned.
        case Kind::Done:
        case Kind::NoUrl:
        case Kind::HandOver:
            return steps;
        }
    }
    ADD_FAILURE() << "the plan went on and on";
    return steps;
}

TEST(HandoffPlan, TheStepsForEachVideoRungAndAnswer) {
    const std::string master = "http://10.78.0.2/s/index.m3u8";
    const std::string mp4 = "https://r1.media.example/videoplayback?id=7";
    const std::string manifest = "https://manifest.media.example/hls/7/index.m3u8";
    const Case cases[] = {
        // The ladder of an MP4: as decided, through the proxy, then (no
        // probe) through the proxy as an HLS stream.
        {"an MP4 goes direct", video("http://h/v.mp4"), {}, {}, false, {}, 0, {"hand over http://h/v.mp4"}},
        {"an MP4 on the second rung", video("http://h/v.mp4"), {true, false}, {}, false, {}, 0,
         {"hand over through the proxy http://h/v.mp4"}},
        {"an MP4 on the third rung", video("http://h/v.mp4"), {true, true}, {}, false, {}, 0,
         {"hand over through the proxy http://h/v.mp4"}},
        {"a stream format's manifest goes direct", video("http://h/v.ism/Manifest"), {}, {}, false, {}, 0,
         {"hand over http://h/v.ism/Manifest"}},
        // The proxy decision.
        {"a listed host goes through the proxy", video("https://a.cdn.example/v.mp4"), {}, {}, false, {}, 0,
         {"hand over through the proxy https://a.cdn.example/v.mp4 (proxy from now on)"}},
        {"a host part", video("https://x.globalcdn.net/v.mp4"), {}, {}, false, {}, 0,
         {"hand over through the proxy https://x.globalcdn.net/v.mp4 (proxy from now on)"}},
        {"the player site's referer", video("http://h/v.mp4", "https://embed.player.example/1"), {}, {}, false, {},
         0, {"hand over through the proxy http://h/v.mp4 (proxy from now on)"}},
        // No hint in the address: the probe decides.
        {"a probe that finds no playlist", video("http://h/watch?id=1"), {}, {}, false, {}, 0,
         {"probe http://h/watch?id=1", "hand over http://h/watch?id=1"}},
        {"a probe that finds a playlist without variants", video("http://h/watch?id=1"), {}, {}, true, {}, 0,
         {"probe http://h/watch?id=1", "read master http://h/watch?id=1", "hand over http://h/watch?id=1"}},
        {"no probe on the third rung", video("http://h/watch?id=1"), {true, true}, {}, false, {}, 0,
         {"hand over through the proxy http://h/watch?id=1"}},
        {"an HLS rung without the proxy reads the master", video("http://h/watch?id=1"), {false, true}, {}, false, {},
         0, {"read master http://h/watch?id=1", "hand over http://h/watch?id=1"}},
        // The quality choice and its buttons.
        {"adaptive quality", video(master), {}, {}, false, kVariants, 0,
         {"read master " + master, "ask quality", "hand over " + master}},
        {"a variant", video(master), {}, {}, false, kVariants, 2,
         {"read master " + master, "ask quality", "hand over http://10.78.0.2/s/hi/720.m3u8"}},
        {"a variant without an address is not offered", video(master), {}, {}, false,
         {kVariants[0], {"", "1200000", ""}, kVariants[1]}, 2,
         {"read master " + master, "ask quality", "hand over http://10.78.0.2/s/hi/720.m3u8"}},
        {"Expert 3", video(master), {}, {}, false, kVariants, 3,
         {"read master " + master, "ask quality", "hand over through the proxy " + master + " (proxy from now on)"}},
        {"no Expert 4 for another site", video(master), {}, {}, false, kVariants, 4,
         {"read master " + master, "ask quality", "done"}},
        {"past the buttons", video(master), {}, {}, false, kVariants, 9, {"read master " + master, "ask quality", "done"}},
        // The video site's MP4: its manifest instead, the MP4 as "Expert 4".
        {"the video site's MP4 as Expert 4", video(mp4), {}, manifest, false, kVariants, 4,
         {"ask the video site for " + mp4, "read master " + manifest, "ask quality", "hand over " + mp4}},
        {"the video site's manifest, adaptive", video(mp4), {}, manifest, false, kVariants, 0,
         {"ask the video site for " + mp4, "read master " + manifest, "ask quality", "hand over " + manifest}},
        {"no manifest on the page: the MP4 is probed", video(mp4), {}, std::nullopt, false, {}, 0,
         {"ask the video site for " + mp4, "probe " + mp4, "hand over " + mp4}},
        {"an address that is no URL", video("http://bad host/a.mp4"), {}, {}, false, {}, 0, {"no url"}},
    };
    // Each case gets a fresh plan, because a plan keeps state between calls, such as the variant
    // picked on an earlier start.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandoffPlan plan(hosts());
        EXPECT_EQ(run(plan, c), c.steps);
    }
}

TEST(HandoffPlan, TheQualityButtons) {
    struct ButtonCase {
        const char* name;
        std::string found;
        std::optional<std::string> manifest;
        std::vector<Button> buttons;
    };
    const ButtonCase cases[] = {
        {"another site", "http://10.78.0.2/s/index.m3u8", std::nullopt,
         {Button::Adaptive, Button::Variant, Button::Variant, Button::Expert3, Button::None}},
        {"the video site's MP4", "https://r1.media.example/videoplayback?id=7",
         "https://manifest.media.example/hls/7/index.m3u8",
         {Button::Adaptive, Button::Variant, Button::Variant, Button::Expert3, Button::Expert4, Button::None}},
    };
    for (const ButtonCase& c : cases) {
        SCOPED_TRACE(c.name);
        HandoffPlan plan(hosts());
        // The video is started on the first rung. Only the media-host MP4 first asks the video
        // site, and its manifest answer leads to reading the master.
        Step step = plan.start(video(c.found), {});
        if (step.kind == Kind::AskVideoSite)
            step = plan.videoSiteAnswered(c.manifest, {});
        ASSERT_EQ(step.kind, Kind::ReadMaster);
        ASSERT_EQ(plan.masterRead(kVariants).kind, Kind::AskQuality);
        // variants() returns what masterRead kept; here that is both variants, since each has an
        // address.
        EXPECT_EQ(plan.variants(), kVariants);
        std::vector<Button> buttons;
        // The expected list ends one index past the last real button, so this loop also checks
        // that the first index beyond the buttons gives None.
        for (int index = 0; index < static_cast<int>(c.buttons.size()); ++index)
            buttons.push_back(plan.qualityButton(index));
        EXPECT_EQ(buttons, c.buttons);
        // A negative index also gives None rather than some button.
        EXPECT_EQ(plan.qualityButton(-1), Button::None);
        // "Expert 4" is offered exactly when the video site answered with a manifest.
        EXPECT_EQ(plan.offersExpert4(), c.manifest.has_value());
    }
}

// A variant picked from the choice keeps being used when a retry goes
// through the proxy (with its slashes as they are); a direct cast forgets it.
TEST(HandoffPlan, APickedVariantGoesThroughTheProxyOnTheNextRung) {
    // A single plan is used for all the starts, so each retry sees what the earlier calls left
    // behind.
    HandoffPlan plan(hosts());
    // The %2F in the query, and in the variant below, checks that encoded slashes survive the
    // proxy routes unchanged.
    const FoundVideo found = video("http://10.78.0.2/s/index.m3u8?p=%2F");
    ASSERT_EQ(plan.start(found, {}).kind, Kind::ReadMaster);
    ASSERT_EQ(plan.masterRead({{"", "800000", "http://10.78.0.2/v%2Fa.m3u8"}}).kind, Kind::AskQuality);
    // With one variant, button 1 is that variant, and on the first rung it goes direct.
    EXPECT_EQ(described(plan.qualityChosen(1, {})), "hand over http://10.78.0.2/v%2Fa.m3u8");
    // The second rung reuses the picked variant instead of reading the master again. It takes the
    // slashes-kept proxy route and carries no "proxy from now on", since the rung is already
    // through the proxy.
    EXPECT_EQ(described(plan.start(found, {true, false})),
              "hand over through the proxy, slashes kept http://10.78.0.2/v%2Fa.m3u8");
    EXPECT_EQ(described(plan.start(found, {true, true})),
              "hand over through the proxy, slashes kept http://10.78.0.2/v%2Fa.m3u8");
    // A different video started on the same plan goes direct as an MP4.
    EXPECT_EQ(described(plan.start(video("http://h/v.mp4"), {})), "hand over http://h/v.mp4");
    // After that other start, the found master goes through the plain proxy route under its own
    // address; the variant picked earlier is no longer used.
    EXPECT_EQ(described(plan.start(found, {true, false})),
              "hand over through the proxy http://10.78.0.2/s/index.m3u8?p=%2F");
}

// A variant without an address (none read, or one naming a host inside)
// is not offered: its button would cast the master under its name. A
// master none of whose variants has one still offers adaptive quality and
// "Expert 3".
TEST(HandoffPlan, AVariantWithoutAnAddressIsNotOffered) {
    HandoffPlan plan(hosts());
    const std::string master = "http://10.78.0.2/m/master.m3u8";
    const HlsVariant none{"", "1200000", ""};
    ASSERT_EQ(plan.start(video(master), {}).kind, Kind::ReadMaster);
    // The middle variant has no address, so masterRead still asks for quality but keeps only the
    // two others.
    ASSERT_EQ(plan.masterRead({kVariants[0], none, kVariants[1]}).kind, Kind::AskQuality);
    std::vector<std::string> offered;
    for (const HlsVariant& variant : plan.variants())
        offered.push_back(variant.url);
    EXPECT_EQ(offered, (std::vector<std::string>{kVariants[0].url, kVariants[1].url}));

    ASSERT_EQ(plan.start(video(master), {}).kind, Kind::ReadMaster);
    // A master whose only variant has no address leaves no variants at all, yet the plan still
    // asks for quality.
    ASSERT_EQ(plan.masterRead({none}).kind, Kind::AskQuality);
    EXPECT_TRUE(plan.variants().empty());
    // With no variants, the buttons run 0 for adaptive and 1 for "Expert 3".
    EXPECT_EQ(plan.qualityButton(1), Button::Expert3);
    // "Expert 3" casts the master itself through the proxy and marks the session as using the
    // proxy from then on.
    EXPECT_EQ(described(plan.qualityChosen(1, {})), "hand over through the proxy " + master + " (proxy from now on)");
    // On either proxy rung, the master goes through the proxy without the flag, because the rung
    // is already through it.
    for (const HandoffRung rung : {HandoffRung{true, false}, HandoffRung{true, true}})
        EXPECT_EQ(described(plan.start(video(master), rung)), "hand over through the proxy " + master);
}

TEST(HandoffPlan, TheRetryLadder) {
    // From the first rung the ladder goes to the second, and from the second or the HLS-only rung
    // it goes to the third. On the third, nextRung gives nothing and the retries end.
    const std::pair<HandoffRung, std::optional<HandoffRung>> cases[] = {
        {{false, false}, HandoffRung{true, false}},
        {{true, false}, HandoffRung{true, true}},
        {{false, true}, HandoffRung{true, true}},
        {{true, true}, std::nullopt},
    };
    for (const auto& [rung, next] : cases)
        EXPECT_EQ(HandoffPlan::nextRung(rung), next) << rung.throughProxy << rung.asHls;
}

} // namespace
