/*
 * Parses streamctl's arguments against one static table of value options, each row pairing a name
 * and help text with a setter lambda that writes into StreamctlOptions. parseStreamctlOptions
 * checks the command, then matches each further argument against the rows, exactly or as
 * "name=value", takes the value inline or from the next argument, and calls the row's setter. The
 * first problem returns empty options with a message. streamctlUsage builds the usage line from
 * the same table, listing the rows in table order.
 */
#include "tools/StreamctlOptions.h"

#include <array>
#include <functional>

namespace streamctl {

namespace {

struct ValueOption {
    const char* name;
    const char* help;
    std::function<void(StreamctlOptions&, const std::string&)> set;
};

// A function-local static: the table is built once, on first use, and C++11 makes that first
// initialization thread-safe.
const std::vector<ValueOption>& serveOptions() {
    static const std::vector<ValueOption> options = {
        {"--user-agent", "UA", [](StreamctlOptions& o, const std::string& v) { o.userAgent = v; }},
        {"--referer", "URL", [](StreamctlOptions& o, const std::string& v) { o.referer = v; }},
        {"--lan-address", "A", [](StreamctlOptions& o, const std::string& v) { o.lanAddress = v; }},
        {"--hand-out", "URL", [](StreamctlOptions& o, const std::string& v) { o.handOuts.push_back(v); }},
        {"--tmp", "DIR", [](StreamctlOptions& o, const std::string& v) { o.tmp = v; }},
        {"--favour", "A", [](StreamctlOptions& o, const std::string& v) { o.favoured.push_back(v); }},
    };
    return options;
}

} // namespace

ParseResult parseStreamctlOptions(const std::vector<std::string>& arguments) {
    if (arguments.empty()) {
        return {std::nullopt, "missing command"};
    }
    StreamctlOptions options;
    options.command = arguments[0];
    if (options.command != "serve") {
        return {std::nullopt, "unknown command " + options.command};
    }
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const ValueOption* match = nullptr;
        std::string value;
        bool inlineValue = false;
        for (const auto& option : serveOptions()) {
            std::string name = option.name;
            if (argument == name) {
                match = &option;
            } else if (argument.starts_with(name + "=")) {
                match = &option;
                // "--tmp=/x" gives the value "/x"; "--tmp=" gives an empty value, which is
                // accepted.
                value = argument.substr(name.size() + 1);
                inlineValue = true;
            }
        }
        if (!match) {
            return {std::nullopt, "unknown option " + argument};
        }
        if (!inlineValue) {
            // An option that is the last argument with no inline value, e.g. "serve --tmp", fails
            // with "--tmp needs a value".
            if (i + 1 >= arguments.size()) {
                return {std::nullopt, std::string(match->name) + " needs a value"};
            }
            // The next argument is taken as the value even when it starts with "--", so "--referer
            // --tmp" sets referer to "--tmp".
            value = arguments[++i];
        }
        match->set(options, value);
    }
    return {options, {}};
}

std::string streamctlUsage() {
    std::string usage = "usage: streamctl serve";
    for (const auto& option : serveOptions()) {
        usage += std::string(" [") + option.name + " " + option.help + "]";
    }
    return usage + "\n";
}

} // namespace streamctl
