#pragma once

// A TV player's status as the application sees it. The condition numbers
// are the application's: WARN_CONTENT and WARN_BANDWIDTH are swapped
// against the wire's.

namespace tideplay {

enum MediaPlayerState : int {
    NO_MEDIA = 0,
    PREPARING_MEDIA = 1,
    READY_TO_PLAY = 2,
    PLAYING = 3,
    PAUSED = 4,
    SEEKING = 5,
    DONE = 6,
    ERROR = 7
};

enum MediaPlayerCondition : int {
    GOOD = 0,
    WARN_CONTENT = 1,
    WARN_BANDWIDTH = 2,
    ERROR_CONTENT = 3,
    ERROR_CHANNEL = 4,
    ERROR_UNKNOWN = 5
};

class MediaPlayerStatus {
public:
    MediaPlayerStatus() = default;
    MediaPlayerStatus(int state, int condition) : state_(state), condition_(condition) {}

    int state() const { return state_; }
    int condition() const { return condition_; }
    bool isMute() const { return mute_; }
    double volume() const { return volume_; }
    // Whether the TV reported mute and volume at all.
    bool isMuteSet() const { return muteSet_; }
    bool isVolumeSet() const { return volumeSet_; }

    void setMute(bool mute) {
        mute_ = mute;
        muteSet_ = true;
    }
    void setVolume(double volume) {
        volume_ = volume;
        volumeSet_ = true;
    }

private:
    int state_ = NO_MEDIA;
    int condition_ = GOOD;
    bool mute_ = false;
    double volume_ = 0;
    bool muteSet_ = false;
    bool volumeSet_ = false;
};

} // namespace tideplay
