// Install-service round trips: 200 sequential getInstalledPackageVersion
// operations (task made, queued, connection, head, call, close, completion)
// against the simulated TV, beside the same number of sequential curl
// fetches of 1 KiB from a Python HTTP server on the same link
// (bench/SimTvLink.h). Median and 99th percentile of each.
//
// Usage: install_bench [iterations].

#include "tideplay/client/RemoteInstallServiceImpl.h"
#include "bench/SimTvLink.h"
#include "sdk/cpp/base/Logger.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using tidelink::base::LOG_LEVEL_ERROR;
using tidelink::base::Logger;

int main(int argc, char** argv) {
    const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    Logger::instance().setLogLevel(LOG_LEVEL_ERROR);
    Logger::instance().setPerformanceLogLevel(0);

    orbellebench::SimTvLink link("bench-install-tv");
    if (!link.ready) {
        return 1;
    }
    std::printf("link: %s; %d sequential operations each\n", link.linkName(), iterations);

    const tideplay::ServiceEndpoint endpoint(link.tvDevice(), clientfactorytest::makeService("zove.tp.install", 0));
    auto service = tideplay::RemoteInstallServiceImpl::initWith(endpoint);

    const std::vector<double> installMicros = link.time(iterations, [&] {
        auto task = service->getInstalledPackageVersion(std::string("tv.razu.browser"));
        if (!task.waitFor(std::chrono::seconds(60)) || task.hasError() || task.result() != "3.2.1") {
            // A link that does not carry the calls makes no figure.
            std::fprintf(stderr, "getInstalledPackageVersion failed: %s\n%s\n",
                         !task.isCompleted() ? "no answer"
                         : task.hasError()   ? task.error().domain.c_str()
                                             : task.result().c_str(),
                         link.tvLog().c_str());
            return false;
        }
        return true;
    });
    if (installMicros.empty()) {
        return 1;
    }

    const double installMedian =
        orbellebench::report("install getInstalledPackageVersion (task to result)", installMicros);
    const double curlMedian =
        orbellebench::report("anchor: curl GET of 1 KiB from http.server", link.curlMicros(iterations));
    if (curlMedian > 0) {
        std::printf("install operation against curl, medians: ratio %.2f\n", installMedian / curlMedian);
    }
    return 0;
}
