#pragma once

#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace orbelletest {

// Readers for the one-object-a-line JSON logs of the simulated TV and the
// Python peers; a key's first value is enough for what the tests check.

// The first number after "key": in the text, or 0.
inline int jsonNumber(const std::string& text, const std::string& key) {
    std::smatch match;
    if (std::regex_search(text, match, std::regex("\"" + key + "\": ([0-9]+)"))) {
        return std::stoi(match[1].str());
    }
    return 0;
}

// The first string after "key": in the text, or empty.
inline std::string jsonText(const std::string& text, const std::string& key) {
    std::smatch match;
    if (std::regex_search(text, match, std::regex("\"" + key + "\": \"([^\"]*)\""))) {
        return match[1].str();
    }
    return {};
}

// The lines of the text that hold the needle.
inline std::vector<std::string> linesWith(const std::string& text, const std::string& needle) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.find(needle) != std::string::npos) {
            lines.push_back(line);
        }
    }
    return lines;
}

} // namespace orbelletest
