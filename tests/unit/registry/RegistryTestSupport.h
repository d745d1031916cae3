/*
 * Builds the Description, Route and Device values that registry tests feed in, captures the
 * logger's output for assertions, and runs a Python script as a separate process. The builders and
 * the sids/uuids extractors are plain value functions. LogCapture takes over the process-wide
 * Logger for its whole lifetime, so two captures alive at once would replace each other's sink.
 * runPython blocks until the child exits and reports failures through gtest instead of throwing.
 */
#pragma once

#include "core_types.h"
#include "sdk/cpp/base/LogSink.h"
#include "sdk/cpp/base/Logger.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace registrytest {

using tidelink::service::Description;
using tidelink::service::Device;
using tidelink::service::Route;

inline Description service(const std::string& sid, int32_t accessLevel = 0, const std::string& name = "") {
    Description d;
    d.sid = sid;
    d.friendlyName = name;
    d.accessLevel = accessLevel;
    return d;
}

inline Route inetRoute(const std::string& ipv4, int32_t port, int32_t securePort = 0) {
    Route r;
    r.__set_ipv4(ipv4);
    r.__set_unsecurePort(port);
    r.__set_securePort(securePort);
    return r;
}

inline Device device(const std::string& uuid, const std::map<std::string, Route>& routes = {},
                     const std::string& name = "") {
    Device d;
    d.uuid = uuid;
    d.friendlyName = name;
    // The routes field is assigned through __set_ only for a non-empty map, so a device built
    // without routes leaves the field untouched rather than holding an empty map.
    if (!routes.empty()) {
        d.__set_routes(routes);
    }
    return d;
}

inline std::vector<std::string> sids(const std::vector<Description>& services) {
    std::vector<std::string> out;
    for (const Description& d : services) {
        out.push_back(d.sid);
    }
    return out;
}

inline std::vector<std::string> uuids(const std::vector<Device>& devices) {
    std::vector<std::string> out;
    for (const Device& d : devices) {
        out.push_back(d.uuid);
    }
    return out;
}

// Collects the stack's log lines at every level, from any thread, while it
// lives.
class LogCapture : public LogSink {
public:
    // Remembers the current level so the destructor can restore it, then raises the level to 7 so
    // that lines at every level reach the sink.
    LogCapture() : savedLevel_(Logger::instance().getLogLevel()) {
        Logger::instance().setLogLevel(7);
        Logger::instance().setSink(this);
    }
    ~LogCapture() override {
        Logger::instance().setSink(nullptr);
        Logger::instance().setLogLevel(savedLevel_);
    }

    // Formats into a fixed buffer, so a line longer than 4095 characters is cut. Only the append
    // happens under the lock, because lines can arrive from any thread.
    void log(int, const char* format, const char*, const char*, int, va_list args) override {
        char line[4096];
        std::vsnprintf(line, sizeof line, format, args);
        std::lock_guard lock(mutex_);
        lines_.emplace_back(line);
    }
    void perf(int, const char*, const char*, const char*, int, va_list) override {}

    // "<letter>:<text>" of every line with that module tag.
    std::vector<std::string> texts(const std::string& tag) const {
        std::vector<std::string> out;
        const std::string marker = ":tideplay:" + tag + ":";
        std::lock_guard lock(mutex_);
        for (const std::string& line : lines_) {
            // With tag net, a line such as "...D:tideplay:net:up" yields "D:up". The character
            // just before the marker is the level letter, and the text is everything after the
            // marker. A line without the marker is skipped.
            auto at = line.find(marker);
            if (at != std::string::npos && at >= 2) {
                out.push_back(line.substr(at - 1, 1) + ":" + line.substr(at + marker.size()));
            }
        }
        return out;
    }

    bool contains(const std::string& tag, const std::string& text) const {
        for (const std::string& line : texts(tag)) {
            if (line == text) {
                return true;
            }
        }
        return false;
    }

    size_t count(const std::string& tag, const std::string& text) const {
        size_t n = 0;
        for (const std::string& line : texts(tag)) {
            n += line == text ? 1 : 0;
        }
        return n;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    int savedLevel_;
};

// Runs /usr/bin/python3 (which sees Debian's modules) on the script with the
// arguments, no shell, and returns its output lines. A child that does not
// finish in 30 s is killed and the test fails.
inline std::vector<std::string> runPython(const char* script, const std::vector<std::string>& args) {
    int out[2];
    if (pipe(out) != 0) {
        ADD_FAILURE() << "pipe: " << errno;
        return {};
    }
    std::vector<char*> argv = {const_cast<char*>("/usr/bin/python3"), const_cast<char*>("-c"),
                               const_cast<char*>(script)};
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        // If exec fails, the child exits with 127 at once without running the parent's cleanup,
        // and the status check below then reports the failure.
        execv(argv[0], argv.data());
        _exit(127);
    }
    // The parent closes its copy of the write end so that read sees end-of-file once the child
    // exits.
    close(out[1]);
    std::string output;
    char buffer[4096];
    pollfd reader{out[0], POLLIN, 0};
    bool timedOut = false;
    for (;;) {
        // The 30 s limit applies to each wait for output, not to the whole run. A child that stays
        // silent for that long is killed.
        if (poll(&reader, 1, 30000) == 0) {
            timedOut = true;
            kill(child, SIGKILL);
            break;
        }
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        output.append(buffer, static_cast<size_t>(n));
    }
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_FALSE(timedOut) << "python did not finish";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "python failed: " << status;
    std::vector<std::string> lines;
    size_t start = 0;
    // Only newline-terminated lines are returned; any trailing text without a newline is dropped.
    for (size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(output.substr(start, end - start));
    }
    return lines;
}

} // namespace registrytest
