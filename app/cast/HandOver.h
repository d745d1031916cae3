#pragma once

#include "app/cast/HandOverOptions.h"
#include "sdk/cpp/base/MainQueue.h"
#include "sdk/cpp/base/Task.h"
#include "tideplay/client/MediaPlayerStatus.h"
#include "tideplay/client/RemoteMediaPlayer.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace orbelle::app {

// One hand-over of a media source to the selected TV: the stop, the pause,
// the source, then the TV settling it (it plays, pauses, fails or stops
// it), under a bound that judges a TV that says nothing. Something may end
// it first: a later hand-over, the user's Stop or Disconnect, its caller
// withdrawing it. It ends as one: its pause, its bound and every answer
// it waits for go with it, and an answer of an ended one acts on nothing.
// The cast session holds the one in flight and does what it tells. Main
// thread only.
class HandOver {
public:
    // How it failed.
    enum class Failure {
        // The TV reported an error for its source.
        Reported,
        // The TV refused the source.
        Refused,
        // A whole bound with the TV neither settling nor preparing it, nor
        // being sent anything of it.
        Quiet,
        // The TV still prepared it when the longest bound ran out.
        StillPreparing,
    };

    // What a hand-over asks of the session that holds it. Each call but
    // sourceGoes and sourceTaken ends it: the session drops it then.
    class Owner {
    public:
        // The TV selected now; none.
        virtual std::shared_ptr<tideplay::RemoteMediaPlayer> selectedTv() = 0;
        // What this machine's servers sent the TV cast to so far.
        virtual std::uint64_t sentToTv() = 0;
        // Its pause is over: the source goes now.
        virtual void sourceGoes(HandOver& handOver) = 0;
        // The TV took the source.
        virtual void sourceTaken(HandOver& handOver) = 0;
        // Not sent after all: its caller no longer wants it (`unwanted`),
        // or no TV is selected any more.
        virtual void withdrawn(HandOver& handOver, bool unwanted) = 0;
        // The TV settled it in this state.
        virtual void settled(HandOver& handOver, int tvState) = 0;
        virtual void failed(HandOver& handOver, Failure failure) = 0;

    protected:
        ~Owner() = default;
    };

    struct Timing {
        // Between the stop's answer and the source.
        std::chrono::milliseconds pause{2000};
        // Judges a TV that has not settled the source.
        std::chrono::milliseconds bound{60000};
        // The longest a TV may say it still prepares it.
        std::chrono::milliseconds preparing{300000};
    };

    // The same item anew: where the TV was in it, and whether the user had
    // it paused. The TV goes on as it was, never from the start.
    struct Resume {
        std::int64_t positionMs = 0;
        bool paused = false;
    };

    enum class Stage {
        // The TV was told to stop; its answer is awaited.
        Stopping,
        // The pause between the stop and the source.
        Pausing,
        // The source was sent; the TV's answer is awaited.
        Sending,
        // The TV took the source and has yet to settle it.
        Sent,
    };

    HandOver(tidelink::base::MainQueue& queue, Owner& owner, Timing timing, std::uint64_t number, std::string url,
             std::string metadata, HandOverOptions options, std::optional<Resume> resume);
    ~HandOver();
    HandOver(const HandOver&) = delete;
    HandOver& operator=(const HandOver&) = delete;

    // Tells the TV to stop; the source follows the pause.
    void start(const std::shared_ptr<tideplay::RemoteMediaPlayer>& tv);
    // The TV reported this state, pushed or answered when asked.
    void tvReported(int tvState);

    std::uint64_t number() const { return number_; }
    const std::string& url() const { return url_; }
    const HandOverOptions& options() const { return options_; }
    const std::optional<Resume>& resume() const { return resume_; }
    Stage stage() const { return stage_; }
    bool sourceSent() const { return stage_ == Stage::Sending || stage_ == Stage::Sent; }

    // Which source this is of the session's (a found video's record names
    // it); set as it goes.
    std::uint64_t sourceNumber = 0;

private:
    template <typename T, typename Then>
    void whenDone(tidelink::base::Task<T> task, Then then);
    // Runs `job` after `delay` unless the hand-over ends first; it replaces
    // the job set before.
    void after(std::chrono::milliseconds delay, std::function<void()> job);
    void pauseEnded();
    void sourceAnswered(bool taken);
    void armBound();
    void boundEnded();
    void judgedAtBound(int tvState);
    // The source is asked to play as soon as the TV has it, unless the TV
    // is to go on where it was (it is placed first, then played).
    bool autoPlay() const { return !resume_; }
    // The TV's state settles it: it plays, pauses or seeks it, or has
    // nothing (failed, ended, stopped); a source not asked to play
    // settles once it is ready.
    bool settledBy(int tvState) const;
    // The TV says it is still working on the source: preparing it, or
    // ready to play it when asked to play at once.
    bool inTheWorks(int tvState) const;

    tidelink::base::MainQueue& queue_;
    Owner& owner_;
    const Timing timing_;
    const std::uint64_t number_;
    const std::string url_;
    const std::string metadata_;
    const HandOverOptions options_;
    const std::optional<Resume> resume_;
    Stage stage_ = Stage::Stopping;
    tidelink::base::MainQueue::TimerId timer_ = tidelink::base::MainQueue::kNoTimer;
    // The TV's latest word while the source was being sent: it may have
    // settled it before its answer came.
    std::optional<int> reportedWhileSending_;
    // What the TV had been sent when the current bound began.
    std::uint64_t sentAtBound_ = 0;
    // How long the TV has said it still prepares the source.
    std::chrono::milliseconds inTheWorksFor_{0};
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace orbelle::app
