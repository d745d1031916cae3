// The found video's record: every transition as a row of one table.

#include "app/cast/CastRecord.h"

#include <gtest/gtest.h>

namespace {

using orbelle::app::CastRecord;
using orbelle::app::FoundVideo;
using orbelle::app::HandoffRung;
using Kind = CastRecord::Event::Kind;
using Effect = CastRecord::Effect;

FoundVideo video(const char* address) {
    FoundVideo found;
    found.address = address;
    found.page = "http://page/";
    found.referer = "http://page/";
    return found;
}

const FoundVideo kA = video("http://a/a.mp4");
const FoundVideo kB = video("http://a/b.mp4");
const HandoffRung kDirect{};
const HandoffRung kProxy{true, false};
const HandoffRung kProxyHls{true, true};

// The same video with the title and referer its page gave it later.
FoundVideo revised(FoundVideo video) {
    video.title = "A cat";
    video.referer = "http://page/embed";
    return video;
}

// Handed over: the row may mark it.
CastRecord record(HandoffRung rung, bool released = false, bool asked = false, bool awaiting = false,
                  std::uint64_t handOver = 0) {
    return CastRecord{kA, rung, released, asked, awaiting, handOver, true};
}

// Picked, its hand-over not begun yet.
CastRecord picked(CastRecord record, const FoundVideo& video = kA) {
    record.video = video;
    record.handedOver = false;
    return record;
}

struct Row {
    const char* name;
    std::optional<CastRecord> before;
    CastRecord::Event event;
    std::optional<CastRecord> after;
    Effect effect = Effect::None;
    // The question on screen goes first.
    bool withdraws = false;
};

TEST(CastRecordTest, Transitions) {
    const Row rows[] = {
        // A cast records the value and keeps the rung; a new hand-over waits.
        {"cast afresh", std::nullopt, {Kind::Cast, kA}, picked(record(kDirect))},
        {"cast again keeps the rung", record(kProxy, true, false, false, 4), {Kind::Cast, kA}, picked(record(kProxy))},
        // One question at a time: the one about the last hand-over goes.
        {"cast of another video keeps the rung and withdraws the question",
         record(kProxy, false, true, true, 2),
         {Kind::Cast, kB},
         picked(record(kProxy), kB),
         Effect::None, true},
        // Its mark comes with its hand-over, not with the pick.
        {"handed over marks it", picked(record(kProxy, true)), {Kind::HandedOver}, record(kProxy)},
        {"no URL", record(kProxy), {Kind::Failed}, std::nullopt},
        {"use proxy", record(kDirect), {Kind::UseProxy}, record(kProxy)},
        {"use proxy without a record", std::nullopt, {Kind::UseProxy}, std::nullopt},
        {"source sent", record(kDirect, false, false, false, 1), {Kind::SourceSent, {}, false, 7},
         record(kDirect, false, false, true, 7)},

        // The TV's error for the source it was given: the answer is known.
        {"tv error climbs to the proxy", record(kDirect, false, false, true, 3), {Kind::TvError},
         record(kProxy, false, false, false, 3), Effect::Retry},
        {"tv error climbs to hls", record(kProxy, false, false, true, 3), {Kind::TvError},
         record(kProxyHls, false, false, false, 3), Effect::Retry},
        {"tv error on the last rung gives up and keeps the row", record(kProxyHls, false, false, true, 3),
         {Kind::TvError}, record(kDirect, false, false, false, 3), Effect::GiveUp},
        {"tv error before the source went", record(kDirect), {Kind::TvError}, record(kDirect)},
        // Still preparing at the longest bound: told once, never cast again.
        {"timed out while awaited gives up", record(kProxy, false, false, true, 3), {Kind::TimedOut},
         record(kDirect, false, false, false, 3), Effect::GiveUp},
        {"timed out with the question up withdraws it", record(kProxy, false, true, false, 3), {Kind::TimedOut},
         record(kDirect, false, false, false, 3), Effect::GiveUp, true},
        {"timed out once answered", record(kProxy, false, false, false, 3), {Kind::TimedOut},
         record(kProxy, false, false, false, 3)},
        // Once the question is up too: it goes, and the error climbs as
        // before it.
        {"tv error while the question is up withdraws it and climbs", record(kDirect, false, true, false, 3),
         {Kind::TvError}, record(kProxy, false, false, false, 3), Effect::Retry, true},
        {"tv error while the question is up on the last rung gives up", record(kProxyHls, false, true, false, 3),
         {Kind::TvError}, record(kDirect, false, false, false, 3), Effect::GiveUp, true},

        // The question, for the latest hand-over the TV said nothing of.
        {"question due", record(kDirect, false, false, true, 3), {Kind::QuestionDue, {}, false, 3},
         record(kDirect, false, true, false, 3), Effect::AskQuestion},
        {"question of an earlier hand-over", record(kDirect, false, false, true, 4), {Kind::QuestionDue, {}, false, 3},
         record(kDirect, false, false, true, 4)},
        {"question already up", record(kDirect, false, true, true, 3), {Kind::QuestionDue, {}, false, 3},
         record(kDirect, false, true, true, 3)},
        {"question after the tv's error", record(kProxy, false, false, false, 3), {Kind::QuestionDue, {}, false, 3},
         record(kProxy, false, false, false, 3)},
        {"question without a record", std::nullopt, {Kind::QuestionDue, {}, false, 3}, std::nullopt},
        {"loaded: the retries start over", record(kProxyHls, false, true), {Kind::Answered, {}, true},
         record(kDirect)},
        {"no: the next rung", record(kDirect, false, true), {Kind::Answered, {}, false}, record(kProxy, true),
         Effect::Retry},
        {"no on the last rung", record(kProxyHls, false, true), {Kind::Answered, {}, false}, record(kDirect, true),
         Effect::GiveUp},
        {"no about an earlier hand-over", record(kDirect, false, true, false, 4), {Kind::Answered, {}, false, 3},
         record(kDirect, false, true, false, 4)},
        {"yes about an earlier hand-over", record(kProxyHls, false, true, false, 4), {Kind::Answered, {}, true, 3},
         record(kProxyHls, false, true, false, 4)},

        // What the TV and the screen do to the row's mark.
        {"ended", record(kProxy, false, true, true, 2), {Kind::Ended}, record(kDirect, true, false, false, 2)},
        {"released", record(kProxy, false, true), {Kind::Released}, record(kDirect, true, true)},
        {"released twice", record(kDirect, true), {Kind::Released}, std::nullopt},
        {"reported marks again", record(kDirect, true), {Kind::Reported}, record(kDirect)},
        {"list changed keeps the rung", record(kProxy), {Kind::ListChanged}, record(kProxy, true)},
        {"became active", record(kProxyHls, false, true), {Kind::BecameActive}, record(kDirect, false, true)},
        {"forgotten", record(kProxy, false, false, true), {Kind::Forgotten}, std::nullopt},
        {"forgotten with its question", record(kProxy, false, true, true), {Kind::Forgotten}, std::nullopt,
         Effect::None, true},
        {"page left", record(kProxy), {Kind::PageLeft}, std::nullopt},
        {"page left with its question", record(kProxy, false, true), {Kind::PageLeft}, std::nullopt,
         Effect::None, true},
        {"no url with the last question", record(kProxy, false, true), {Kind::Failed}, std::nullopt,
         Effect::None, true},

        // The owner rewrote the listed value: the record of the same video
        // follows, of another video it does not.
        {"revised", record(kProxy, false, true, true, 2), {Kind::Revised, revised(kA)},
         [] {
             auto after = record(kProxy, false, true, true, 2);
             after.video = revised(kA);
             return after;
         }()},
        {"revised another video", record(kProxy), {Kind::Revised, revised(kB)}, record(kProxy)},
        {"revised without a record", std::nullopt, {Kind::Revised, revised(kA)}, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto transition = CastRecord::next(row.before, row.event);
        EXPECT_EQ(transition.record, row.after);
        EXPECT_EQ(transition.effect, row.effect);
        EXPECT_EQ(transition.withdrawsQuestion, row.withdraws);
    }
}

// A video is the same video while its kind and address are.
TEST(CastRecordTest, MarksOnlyTheSameVideoHandedOverWhileNotReleased) {
    EXPECT_TRUE(CastRecord::marks(record(kDirect), kA));
    // Picked, its requests or its quality question still out: nothing is cast.
    EXPECT_FALSE(CastRecord::marks(picked(record(kDirect)), kA));
    EXPECT_FALSE(CastRecord::marks(record(kDirect), kB));
    EXPECT_FALSE(CastRecord::marks(record(kDirect, true), kA));
    EXPECT_FALSE(CastRecord::marks(std::nullopt, kA));
    // Retitled, or with another referer: still the video on the TV.
    EXPECT_TRUE(CastRecord::marks(record(kDirect), revised(kA)));
    // The same address posted as a playlist is another video.
    FoundVideo playlist = kA;
    playlist.kind = FoundVideo::Kind::DataPlaylist;
    EXPECT_FALSE(CastRecord::marks(record(kDirect), playlist));
}

} // namespace
