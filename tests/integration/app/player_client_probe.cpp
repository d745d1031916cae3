// The application's player search, for the harness test:
//   player_client_probe <seconds>
// Searches (twice: the second does nothing), waits until a player is
// found, then adds a listener that must hear the players found so far
// ("replayed <uuid>" on standard output), closes the search and exits 0;
// exits 1 when nothing was found in time. The log goes to standard error.

#include "app/cast/PlayerClient.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {
class Replayed final : public tideplay::PlayerDiscoveryListener {
public:
    void deviceDiscovered(std::shared_ptr<tideplay::RemoteMediaPlayer> player) override {
        std::printf("replayed %s\n", player->uniqueIdentifier().c_str());
        std::fflush(stdout);
    }
    void deviceLost(std::shared_ptr<tideplay::RemoteMediaPlayer>) override {}
};
} // namespace

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[1]));
    auto* client = new orbelle::app::PlayerClient(); // never destroyed, like the application's
    client->search();
    client->search();
    while (client->players().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (client->players().empty())
        return 1;
    auto listener = std::make_shared<Replayed>();
    client->addListener(listener);
    client->close();
    std::fflush(stdout);
    std::_Exit(0);
}
