#pragma once

namespace orbelle::app {

// The silent player that keeps a phone's application running in the
// background. A desktop program is not suspended, so it only records what
// it was asked.
class SilentPlayer {
public:
    void prepare() { prepared_ = true; }
    void play() { playing_ = true; }
    void pause() { playing_ = false; }
    bool prepared() const { return prepared_; }
    bool playing() const { return playing_; }

private:
    bool prepared_ = false;
    bool playing_ = false;
};

} // namespace orbelle::app
