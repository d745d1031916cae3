#pragma once

// What the TV's fetcher sees of an answer: curl (an independent client)
// asks, the head and the body are parsed here.

#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// curl with the options given before the address; the path is sent as it
// stands ("--path-as-is"), never through a proxy.
inline HttpAnswer fetch(const std::string& url, const std::vector<std::string>& options = {}) {
    std::vector<std::string> argv = {"curl", "-s", "-i", "--path-as-is", "--noproxy", "*", "--max-time", "60"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(url);
    const RunResult result = run(argv, {}, std::chrono::seconds(90));
    HttpAnswer answer;
    EXPECT_EQ(0, result.status) << "curl " << url << " failed: " << result.output.substr(0, 200);
    const size_t headEnd = result.output.find("\r\n\r\n");
    if (headEnd == std::string::npos) {
        ADD_FAILURE() << "no head in the answer to " << url;
        return answer;
    }
    const std::string head = result.output.substr(0, headEnd);
    answer.body = result.output.substr(headEnd + 4);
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

} // namespace orbelletest
