#pragma once

// streamctl's command line: a command, then options from one table, so a
// new option is one more row.

#include <optional>
#include <string>
#include <vector>

namespace streamctl {

struct StreamctlOptions {
    std::string command;
    std::string userAgent = "streamctl";
    std::string referer;
    std::optional<std::string> lanAddress;
    std::vector<std::string> handOuts;
    // Given: the local web server runs too, serving this folder.
    std::optional<std::string> tmp;
    // The web server serves these addresses first (the TV it stands in for).
    std::vector<std::string> favoured;
};

struct ParseResult {
    std::optional<StreamctlOptions> options;
    std::string error;  // when options is empty
};

ParseResult parseStreamctlOptions(const std::vector<std::string>& arguments);

std::string streamctlUsage();

} // namespace streamctl
