#include "app/cast/HandOver.h"

#include "app/base/AppLog.h"

#include <utility>

namespace orbelle::app {

namespace {

constexpr char kLogTag[] = "CastSession";

bool nothingLoaded(int state) { return state == tideplay::NO_MEDIA || state == tideplay::DONE || state == tideplay::ERROR; }

long long secondsOf(std::chrono::milliseconds span) {
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(span).count());
}

} // namespace

HandOver::HandOver(tidelink::base::MainQueue& queue, Owner& owner, Timing timing, std::uint64_t number,
                   std::string url, std::string metadata, HandOverOptions options, std::optional<Resume> resume)
    : queue_(queue), owner_(owner), timing_(timing), number_(number), url_(std::move(url)),
      metadata_(std::move(metadata)), options_(std::move(options)), resume_(resume) {}

HandOver::~HandOver() {
    queue_.cancel(timer_);
    alive_.reset();
}

template <typename T, typename Then>
void HandOver::whenDone(tidelink::base::Task<T> task, Then then) {
    // An answer that comes once it ended acts on nothing.
    task.continueWith([queue = &queue_, alive = std::weak_ptr<bool>(alive_), then](const tidelink::base::Task<T>& done) {
        queue->post([alive, then, done] {
            if (alive.lock())
                then(done);
        });
    });
}

void HandOver::after(std::chrono::milliseconds delay, std::function<void()> job) {
    queue_.cancel(timer_);
    // The timer goes with the hand-over, so the job never outlives it.
    timer_ = queue_.postAfter(delay, [this, job = std::move(job)] {
        timer_ = tidelink::base::MainQueue::kNoTimer;
        job();
    });
}

void HandOver::start(const std::shared_ptr<tideplay::RemoteMediaPlayer>& tv) {
    // Whether stop worked or not, the source follows the pause.
    whenDone(tv->stop(), [this](const tidelink::base::Task<void>&) {
        stage_ = Stage::Pausing;
        after(timing_.pause, [this] { pauseEnded(); });
    });
}

void HandOver::pauseEnded() {
    const auto tv = owner_.selectedTv();
    const bool wanted = !options_.stillWanted || options_.stillWanted();
    if (!wanted || !tv) {
        owner_.withdrawn(*this, !wanted);
        return;
    }
    owner_.sourceGoes(*this);
    stage_ = Stage::Sending;
    whenDone(tv->setMediaSource(url_, metadata_, autoPlay(), false),
             [this](const tidelink::base::Task<void>& set) { sourceAnswered(!set.hasError()); });
}

void HandOver::sourceAnswered(bool taken) {
    if (!taken) {
        APPLOGW("the TV refused the source it was handed: failed");
        owner_.failed(*this, Failure::Refused);
        return;
    }
    stage_ = Stage::Sent;
    owner_.sourceTaken(*this);
    if (const auto reported = reportedWhileSending_) {
        tvReported(*reported);
        return;
    }
    // A TV still starting it has it on its way until it settles it, or it
    // is sent nothing for as long as a TV tries a source.
    armBound();
}

bool HandOver::settledBy(int tvState) const {
    switch (tvState) {
    case tideplay::NO_MEDIA:
    case tideplay::DONE:
    case tideplay::ERROR:
    case tideplay::PLAYING:
    case tideplay::PAUSED:
    case tideplay::SEEKING:
        return true;
    case tideplay::READY_TO_PLAY:
        return !autoPlay();
    default:
        return false;
    }
}

bool HandOver::inTheWorks(int tvState) const {
    return tvState == tideplay::PREPARING_MEDIA || (tvState == tideplay::READY_TO_PLAY && autoPlay());
}

void HandOver::tvReported(int tvState) {
    if (stage_ == Stage::Sending) {
        // Only the new source's media says anything of it: an idle state
        // may still be the stop before it.
        if (settledBy(tvState) && !nothingLoaded(tvState))
            reportedWhileSending_ = tvState;
        return;
    }
    if (stage_ != Stage::Sent || !settledBy(tvState))
        return;
    if (tvState == tideplay::ERROR)
        owner_.failed(*this, Failure::Reported);
    else
        owner_.settled(*this, tvState);
}

void HandOver::armBound() {
    sentAtBound_ = owner_.sentToTv();
    after(timing_.bound, [this] { boundEnded(); });
}

void HandOver::boundEnded() {
    // One long read or a relay: the TV is still being sent its source.
    if (owner_.sentToTv() != sentAtBound_) {
        APPLOGI("hand-over still sent to the TV: in flight for %lld s more", secondsOf(timing_.bound));
        armBound();
        return;
    }
    const auto tv = owner_.selectedTv();
    if (!tv) {
        judgedAtBound(tideplay::ERROR);
        return;
    }
    // A TV that plays it may have said so before its source was known to be
    // set, and one still preparing it says so: asked now, its answer judges.
    whenDone(tv->getStatus(), [this](const tidelink::base::Task<tideplay::MediaPlayerStatus>& status) {
        judgedAtBound(status.hasError() ? tideplay::ERROR : status.result().state());
    });
}

void HandOver::judgedAtBound(int tvState) {
    if (!nothingLoaded(tvState) && settledBy(tvState)) {
        tvReported(tvState);
        return;
    }
    // Still preparing what it was handed (a slow site): the TV works on it,
    // and its load is never started over.
    if (inTheWorks(tvState)) {
        inTheWorksFor_ += timing_.bound;
        if (inTheWorksFor_ < timing_.preparing) {
            APPLOGI("hand-over still prepared by the TV: in flight for %lld s more", secondsOf(timing_.bound));
            armBound();
            return;
        }
        APPLOGI("hand-over still prepared by the TV after %lld s: failed", secondsOf(inTheWorksFor_));
        owner_.failed(*this, Failure::StillPreparing);
        return;
    }
    APPLOGI("hand-over neither settled by the TV nor sent to it for %lld s: failed", secondsOf(timing_.bound));
    owner_.failed(*this, Failure::Quiet);
}

} // namespace orbelle::app
