// streamctl: runs the stream proxy by hand or for tests.
//
//   serve: starts the proxy (and with --tmp the local web server on that
//          folder, serving each --favour address first as it would the
//          TV the program casts to) and prints
//          {"event":"ready","proxy_port":P[,"web_port":W]};
//          then {"event":"address","origin":...,"address":...} for each
//          --hand-out and for each URL line read on standard input. Runs
//          until SIGTERM or SIGINT, stops the servers and exits 0.
// Exit status: 0, 1 when a server cannot listen, 64 for a bad command line.

#include "platform/linux/NetworkInterfaces.h"
#include "streaming/LocalWebServer.h"
#include "streaming/StreamProxy.h"
#include "tools/JsonLine.h"
#include "tools/StreamctlOptions.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using orbelle::streaming::LocalWebServer;
using orbelle::streaming::ProxyEnvironment;
using orbelle::streaming::RelayContext;
using orbelle::streaming::ServedFolders;
using orbelle::streaming::StreamProxy;
using tpctl::JsonLine;

class FixedEnvironment : public ProxyEnvironment {
public:
    explicit FixedEnvironment(std::string lanAddress) : lanAddress_(std::move(lanAddress)) {}
    std::string lanAddress() override { return lanAddress_; }

private:
    const std::string lanAddress_;
};

void emit(const JsonLine& line) {
    std::fputs((line.text() + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// Every origin goes out with the command line's user agent and referer.
void handOut(StreamProxy& proxy, const RelayContext& context, const std::string& origin) {
    emit(JsonLine().add("event", "address").add("origin", origin).add("address", proxy.handOut(origin, context)));
}

// Hands out each complete line of standard input; false at its end.
bool readStandardInput(StreamProxy& proxy, const RelayContext& context, std::string& pending) {
    char buffer[4096];
    ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) {
        return true;
    }
    if (got <= 0) {
        return false;
    }
    pending.append(buffer, static_cast<size_t>(got));
    for (size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty()) {
            handOut(proxy, context, line);
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    auto parsed = streamctl::parseStreamctlOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.options) {
        std::fprintf(stderr, "streamctl: %s\n%s", parsed.error.c_str(), streamctl::streamctlUsage().c_str());
        return 64;
    }
    const auto& options = *parsed.options;

    // The signals are taken through a descriptor, so they are blocked in
    // every thread the proxy starts.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    int signals = signalfd(-1, &stopSignals, SFD_CLOEXEC);
    if (signals < 0) {
        std::perror("streamctl: signalfd");
        return 1;
    }

    FixedEnvironment environment(options.lanAddress ? *options.lanAddress : tideplay::getIPAddress());
    const RelayContext context{options.referer, options.userAgent};
    StreamProxy proxy(environment);
    if (!proxy.start()) {
        std::fprintf(stderr, "streamctl: the proxy cannot listen\n");
        return 1;
    }
    std::unique_ptr<LocalWebServer> webServer;
    if (options.tmp) {
        webServer = std::make_unique<LocalWebServer>(ServedFolders{*options.tmp});
        webServer->favour(options.favoured);
        if (!webServer->start()) {
            std::fprintf(stderr, "streamctl: the web server cannot listen\n");
            proxy.stop();
            return 1;
        }
    }
    JsonLine ready;
    ready.add("event", "ready").add("proxy_port", static_cast<int>(proxy.port()));
    if (webServer) {
        ready.add("web_port", static_cast<int>(webServer->port()));
    }
    emit(ready);
    for (const auto& origin : options.handOuts) {
        handOut(proxy, context, origin);
    }

    std::string pending;
    bool inputOpen = true;
    for (;;) {
        pollfd watched[2] = {{signals, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        int count = ::poll(watched, inputOpen ? 2 : 1, -1);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (watched[0].revents & POLLIN) {
            break;
        }
        if (inputOpen && (watched[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            inputOpen = readStandardInput(proxy, context, pending);
        }
    }
    if (webServer) {
        webServer->stop();
    }
    proxy.stop();
    ::close(signals);
    return 0;
}
