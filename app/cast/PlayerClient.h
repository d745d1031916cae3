#pragma once

// The process's one player search. Listeners hear found and lost players as
// they arrive, on the stack's threads; a listener added later first hears
// every player already found. Every found and lost player is also logged:
//   player found name="<name>" uuid=<uuid>
//   player lost name="<name>" uuid=<uuid>

#include "tideplay/client/PlayerDiscoveryListener.h"

#include <memory>
#include <vector>

namespace tideplay {
class TidePlay;
}

namespace orbelle::app {

class PlayerClient {
public:
    // Test seam: the stack to search with; none means the process-wide one.
    explicit PlayerClient(std::shared_ptr<tideplay::TidePlay> tidePlay = nullptr);
    ~PlayerClient();
    PlayerClient(const PlayerClient&) = delete;
    PlayerClient& operator=(const PlayerClient&) = delete;

    // Starts the search once; later calls do nothing.
    void search();
    // Closes the stack's side of the search (blocks at most 3 seconds).
    void close();
    void resume();
    // From any thread. An expired listener is dropped.
    void addListener(std::weak_ptr<tideplay::PlayerDiscoveryListener> listener);
    // The players found and not lost since, in the order found.
    std::vector<std::shared_ptr<tideplay::RemoteMediaPlayer>> players() const;
    bool searching() const;

private:
    class Relay;
    std::shared_ptr<Relay> relay_;
};

} // namespace orbelle::app
