/*
 * Runs nginx for benchmarks and waits until it serves. freeLoopbackPort gets a port number for the
 * caller to write into its server blocks. The constructor writes the configuration, starts nginx
 * as a child process and polls every port with acceptsOnLoopback. Destruction terminates the child
 * and waits for it.
 */
#pragma once

// nginx as the public anchor of the loopback benchmarks: started in the
// foreground (one worker, no daemon) from a configuration written into a
// folder of the benchmark's own, with the server blocks the benchmark gives.

#include "support/ChildProcess.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace orbellebench {

// Binding with port zero makes the kernel choose an unused port, which getsockname reads back. The
// socket is closed before returning, so nginx can then listen on that number.
inline uint16_t freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

inline bool acceptsOnLoopback(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

class LoopbackNginx {
public:
    // servers: the "server { … }" blocks of the http section, listening on
    // 127.0.0.1 at ports; returns once every one of them accepts.
    LoopbackNginx(const std::string& folder, const std::string& servers, const std::vector<uint16_t>& ports) {
        // Every temporary path in the configuration points into this folder, so it must exist
        // before nginx starts.
        std::filesystem::create_directories(folder + "/tmp");
        // daemon off and master_process off keep nginx in the one process started here. Its pid
        // file goes into the folder and its errors to stderr.
        std::ofstream(folder + "/nginx.conf")
            << "daemon off;\nmaster_process off;\nworker_processes 1;\npid " << folder << "/nginx.pid;\n"
            << "error_log stderr error;\nevents { worker_connections 256; }\nhttp {\n  access_log off;\n"
            << "  client_body_temp_path " << folder << "/tmp;\n  proxy_temp_path " << folder << "/tmp;\n"
            << "  fastcgi_temp_path " << folder << "/tmp;\n  uwsgi_temp_path " << folder << "/tmp;\n"
            << "  scgi_temp_path " << folder << "/tmp;\n" << servers << "}\n";
        orbelletest::ChildProcess::Options quiet;
        quiet.discardOutput = true;
        process_ = std::make_unique<orbelletest::ChildProcess>(
            std::vector<std::string>{"nginx", "-e", "stderr", "-p", folder, "-c", folder + "/nginx.conf"}, quiet);
        // One ten-second deadline covers all ports together, each checked every 20 ms. Once it
        // passes, the constructor throws.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (uint16_t port : ports) {
            while (!acceptsOnLoopback(port)) {
                if (std::chrono::steady_clock::now() > deadline) {
                    throw std::runtime_error("nginx did not start");
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
    }
    // Terminates nginx, then waits at most ten seconds for the process to end.
    ~LoopbackNginx() {
        process_->terminate();
        process_->wait(std::chrono::seconds(10));
    }
    LoopbackNginx(const LoopbackNginx&) = delete;
    LoopbackNginx& operator=(const LoopbackNginx&) = delete;

private:
    std::unique_ptr<orbelletest::ChildProcess> process_;
};

} // namespace orbellebench
