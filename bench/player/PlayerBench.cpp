// Remote player round trips: 200 sequential getPosition operations (task
// made, queued, connection, head, call, close, completion) against the
// simulated TV, beside the same number of sequential curl fetches of a small
// file from a Python HTTP server on the same link (bench/SimTvLink.h).
// Median and 99th percentile of each. The two alternate in rounds (20 by
// default; a round as long as the run does all operations first).
//
// Usage: player_bench [iterations [round size]].

#include "tideplay/client/RemotePlayerImpl.h"
#include "bench/SimTvLink.h"
#include "sdk/cpp/base/Logger.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using tidelink::base::LOG_LEVEL_ERROR;
using tidelink::base::Logger;

int main(int argc, char** argv) {
    const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    // Operations, then fetches, per round.
    const int roundSize = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    Logger::instance().setLogLevel(LOG_LEVEL_ERROR);
    Logger::instance().setPerformanceLogLevel(0);

    orbellebench::SimTvLink link("bench-tv");
    if (!link.ready) {
        return 1;
    }
    std::printf("link: %s; %d sequential operations each, in rounds of %d\n", link.linkName(), iterations,
                roundSize);

    tideplay::PlayerServiceEndpoint endpoint;
    endpoint.device = link.tvDevice();
    endpoint.description = clientfactorytest::makeService("zove.thin.pl", 0);
    auto player = tideplay::RemotePlayerImpl::initWith(endpoint);

    // The two run in alternating rounds, so a change in the machine's load
    // during the run weighs on both alike.
    std::vector<double> playerMicros;
    std::vector<double> curlMicros;
    for (int done = 0; done < iterations; done += roundSize) {
        const int count = std::min(roundSize, iterations - done);
        const std::vector<double> round = link.time(count, [&] {
            auto task = player->getPosition();
            if (!task.waitFor(std::chrono::seconds(60)) || task.hasError()) {
                // A link that does not carry the calls makes no figure.
                std::fprintf(stderr, "getPosition failed: %s\n%s\n",
                             task.isCompleted() ? task.error().domain.c_str() : "no answer", link.tvLog().c_str());
                return false;
            }
            return true;
        });
        if (round.empty()) {
            return 1;
        }
        playerMicros.insert(playerMicros.end(), round.begin(), round.end());
        const std::vector<double> fetches = link.curlMicros(count);
        curlMicros.insert(curlMicros.end(), fetches.begin(), fetches.end());
    }

    const double playerMedian = orbellebench::report("remote player getPosition (task to result)", playerMicros);
    const double curlMedian =
        orbellebench::report("anchor: curl GET of 1 KiB from http.server", curlMicros);
    if (curlMedian > 0) {
        std::printf("player operation against curl, medians: ratio %.2f (goal <= 1.6)\n", playerMedian / curlMedian);
    }
    return 0;
}
