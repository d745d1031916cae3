#pragma once

// The found video the session casts and where its hand-off stands: the
// value itself, its rung on the retry ladder, whether the row still shows
// it as cast and whether the load question is up. Every change is one call
// of `next`, a pure function of the record and an event; the session keeps
// the record and does what the answer's effect says.

#include "app/cast/FoundVideo.h"
#include "app/cast/HandoffPlan.h"

#include <cstdint>
#include <optional>

namespace orbelle::app {

struct CastRecordTransition;

struct CastRecord {
    FoundVideo video;
    HandoffRung rung;
    // The row no longer shows it as cast (it ended, the splash or a retry
    // replaced it, the list changed); a TV status other than DONE marks it
    // again.
    bool released = false;
    // The load question is on screen.
    bool asked = false;
    // Its source went to the TV, which has not yet said whether it loaded.
    bool awaitingReport = false;
    // Which hand-over that was: a question due for an earlier one is not
    // asked.
    std::uint64_t handOver = 0;
    // Its hand-over began: until then the row shows it as nothing cast (its
    // requests or its quality question are still out).
    bool handedOver = false;

    // Nothing answered for its last hand-over yet: a failure the TV reports
    // for it decides (TvError).
    bool awaitsAnswer() const { return awaitingReport || asked; }

    struct Event {
        enum class Kind {
            // A found video goes to the TV (`video`); the rung stays, the
            // question about the last hand-over goes.
            Cast,
            // Its address is no URL: nothing is cast.
            Failed,
            // Its hand-over began: the row shows it as cast.
            HandedOver,
            // The rules send it through the stream proxy.
            UseProxy,
            // Hand-over `handOver` gave the TV its source.
            SourceSent,
            // The TV reported an error for the source it was last given, or
            // left it unsettled with nothing sent for a whole bound: before
            // the question or while it is up, the load failed.
            TvError,
            // The TV was still preparing its source when the longest bound
            // ran out: the load failed, and it is not cast again (a load
            // the TV still does is not started over).
            TimedOut,
            // Hand-over `handOver`'s load question came due.
            QuestionDue,
            // The answer (`loaded`) of the load question about hand-over
            // `handOver`; none for a later one.
            Answered,
            // The TV ended the video (DONE): the question goes with it.
            Ended,
            // The splash or a reset replaced it on the TV.
            Released,
            // The TV reports media again (a status other than DONE).
            Reported,
            // The page's list changed: the row marks nothing (the rung stays).
            ListChanged,
            // The page's owner changed the title or referer of a listed
            // video (`video`): the record of the same video takes them.
            Revised,
            // The application became active: the retries start over.
            BecameActive,
            // A new page or video, a disconnect, local media: no record.
            Forgotten,
            // The user left the page: as Forgotten, and picking is free.
            PageLeft,
        };
        Kind kind;
        FoundVideo video{};
        bool loaded = false;
        std::uint64_t handOver = 0;
    };

    enum class Effect {
        None,
        // Show the load question.
        AskQuestion,
        // Cast the recorded video again on its new rung.
        Retry,
        // No rung is left: the load failure.
        GiveUp,
    };

    using Transition = CastRecordTransition;

    static Transition next(const std::optional<CastRecord>& record, const Event& event);

    // The row shows `candidate` as the video on the TV: the same video,
    // whatever its title and referer now say.
    static bool marks(const std::optional<CastRecord>& record, const FoundVideo& candidate) {
        return record && record->handedOver && !record->released && record->video.isSameVideo(candidate);
    }

    bool operator==(const CastRecord&) const = default;
};

// The record after an event, and what follows.
struct CastRecordTransition {
    std::optional<CastRecord> record;
    CastRecord::Effect effect = CastRecord::Effect::None;
    // The load question on screen asked about a hand-over that went (a new
    // one began, the video was forgotten, the TV failed it): take it away,
    // before the effect.
    bool withdrawsQuestion = false;
    bool operator==(const CastRecordTransition&) const = default;
};

} // namespace orbelle::app
