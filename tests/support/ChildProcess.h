#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace orbelletest {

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
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    std::string output;
    char buffer[4096];
    pollfd reader{out[0], POLLIN, 0};
    bool timedOut = false;
    for (;;) {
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
    for (size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(output.substr(start, end - start));
    }
    return lines;
}

} // namespace orbelletest
