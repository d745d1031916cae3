#include "app/cast/CastRecord.h"

namespace orbelle::app {

namespace {

// "No, please try again." and the TV's own error: the next rung, or none
// left and the ladder starts over. A question still up goes first.
CastRecord::Transition climb(CastRecord record) {
    const bool questionGoes = record.asked;
    record.asked = false;
    record.awaitingReport = false;
    const auto rung = HandoffPlan::nextRung(record.rung);
    record.rung = rung.value_or(HandoffRung{});
    return {record, rung ? CastRecord::Effect::Retry : CastRecord::Effect::GiveUp, questionGoes};
}

} // namespace

CastRecord::Transition CastRecord::next(const std::optional<CastRecord>& record, const Event& event) {
    using Kind = Event::Kind;
    // One question at a time, about the hand-over it asked of.
    const bool questionGoes = record && record->asked;
    if (event.kind == Kind::Cast) {
        CastRecord cast = record.value_or(CastRecord{});
        cast.video = event.video;
        cast.released = false;
        cast.handedOver = false;
        cast.asked = false;
        cast.awaitingReport = false;
        cast.handOver = 0;
        return {cast, Effect::None, questionGoes};
    }
    if (!record)
        return {std::nullopt, Effect::None};
    if (event.kind == Kind::Failed || event.kind == Kind::Forgotten || event.kind == Kind::PageLeft)
        return {std::nullopt, Effect::None, questionGoes};
    CastRecord changed = *record;
    switch (event.kind) {
    case Kind::UseProxy:
        changed.rung.throughProxy = true;
        break;
    case Kind::HandedOver:
        changed.handedOver = true;
        changed.released = false;
        break;
    case Kind::SourceSent:
        changed.handOver = event.handOver;
        changed.awaitingReport = true;
        break;
    case Kind::TvError:
        // The answer is known, also once the question is up: it goes, and
        // the error climbs as before it. The row keeps showing the TV's
        // error until a retry casts again.
        if (!changed.awaitsAnswer())
            break;
        return climb(changed);
    case Kind::TimedOut:
        if (!changed.awaitsAnswer())
            break;
        changed.asked = false;
        changed.awaitingReport = false;
        changed.rung = {};
        return {changed, Effect::GiveUp, questionGoes};
    case Kind::QuestionDue:
        if (!changed.awaitingReport || changed.asked || changed.handOver != event.handOver)
            break;
        changed.awaitingReport = false;
        changed.asked = true;
        return {changed, Effect::AskQuestion};
    case Kind::Answered:
        // An answer about an earlier hand-over acts on nothing.
        if (changed.handOver != event.handOver)
            break;
        changed.asked = false;
        changed.awaitingReport = false;
        if (!event.loaded) {
            changed.released = true;
            return climb(changed);
        }
        changed.rung = {};
        break;
    case Kind::Ended:
        changed.asked = false;
        changed.awaitingReport = false;
        [[fallthrough]];
    case Kind::Released:
        // Released twice: nothing is left to mark again.
        if (changed.released)
            return {std::nullopt, Effect::None};
        changed.released = true;
        changed.rung = {};
        break;
    case Kind::Reported:
        changed.released = false;
        break;
    case Kind::ListChanged:
        changed.released = true;
        break;
    case Kind::Revised:
        if (changed.video.isSameVideo(event.video))
            changed.video = event.video;
        break;
    case Kind::BecameActive:
        changed.rung = {};
        break;
    case Kind::Cast:
    case Kind::Failed:
    case Kind::Forgotten:
    case Kind::PageLeft:
        break;
    }
    return {changed, Effect::None};
}

} // namespace orbelle::app
