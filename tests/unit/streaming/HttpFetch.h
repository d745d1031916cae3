#pragma once

// What the TV's fetcher sees of an answer: curl (an independent client)
// asks, or a request is written as it stands to a socket; the head and the
// body are parsed here.

#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace orbelletest {

struct HttpAnswer {
    int status = 0;
    // Names in lower case.
    std::multimap<std::string, std::string> headers;
    std::string body;

    bool has(const std::string& name) const { return headers.count(lower(name)) > 0; }
    std::string header(const std::string& name) const {
        const auto found = headers.find(lower(name));
        return found == headers.end() ? std::string() : found->second;
    }
    static std::string lower(std::string text) {
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
        return text;
    }
};

// The status, headers and body of an answer as it came off the socket.
inline HttpAnswer parseAnswer(const std::string& output) {
    HttpAnswer answer;
    const size_t headEnd = output.find("\r\n\r\n");
    if (headEnd == std::string::npos) {
        ADD_FAILURE() << "no head in the answer: " << output.substr(0, 200);
        return answer;
    }
    const std::string head = output.substr(0, headEnd);
    answer.body = output.substr(headEnd + 4);
    size_t lineStart = 0;
    bool first = true;
    while (lineStart < head.size()) {
        size_t lineEnd = head.find("\r\n", lineStart);
        if (lineEnd == std::string::npos) {
            lineEnd = head.size();
        }
        const std::string line = head.substr(lineStart, lineEnd - lineStart);
        if (first) {
            answer.status = std::stoi(line.substr(line.find(' ') + 1, 3));
            first = false;
        } else if (const size_t colon = line.find(':'); colon != std::string::npos) {
            const size_t value = line.find_first_not_of(' ', colon + 1);
            answer.headers.emplace(HttpAnswer::lower(line.substr(0, colon)),
                                   value == std::string::npos ? std::string() : line.substr(value));
        }
        lineStart = lineEnd + 2;
    }
    return answer;
}

// curl with the options given before the address; the path is sent as it
// stands ("--path-as-is"), never through a proxy.
inline HttpAnswer fetch(const std::string& url, const std::vector<std::string>& options = {}) {
    std::vector<std::string> argv = {"curl", "-s", "-i", "--path-as-is", "--noproxy", "*", "--max-time", "60"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(url);
    const RunResult result = run(argv, {}, std::chrono::seconds(90));
    EXPECT_EQ(0, result.status) << "curl " << url << " failed: " << result.output.substr(0, 200);
    return parseAnswer(result.output);
}

// A socket to the server on loopback, from one of loopback's addresses
// (as another host would be); -1 and errno when refused.
inline int connectToServer(uint16_t port, int receiveBuffer = 0, const char* from = nullptr) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    if (receiveBuffer > 0) {
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    const timeval timeout{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (from) {
        sockaddr_in source{};
        source.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &source.sin_addr);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0) {
            ::close(fd);
            return -1;
        }
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

inline bool sendAll(int fd, const std::string& text) {
    return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// The whole answer to a request already sent, up to the server's end of
// the connection.
inline std::string answerOf(int fd) {
    std::string answer;
    char buffer[4096];
    ssize_t count;
    while ((count = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
        answer.append(buffer, static_cast<size_t>(count));
    }
    return answer;
}

// A request written as it stands to the server on 127.0.0.1, and what comes
// back until the server ends the connection (the request should ask it to).
inline std::string exchange(uint16_t port, const std::string& request) {
    const int fd = connectToServer(port);
    if (fd < 0 || !sendAll(fd, request)) {
        ADD_FAILURE() << "cannot send to port " << port;
        if (fd >= 0) {
            ::close(fd);
        }
        return {};
    }
    std::string answer = answerOf(fd);
    ::close(fd);
    return answer;
}

} // namespace orbelletest
