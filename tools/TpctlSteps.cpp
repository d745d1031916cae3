/*
 * Turns tpctl's argument list into Options without touching the network, throwing UsageError at
 * the first problem. parseCommandLine walks the arguments once. An argument starting with '@'
 * opens a new step, and later plain arguments become its words until the next '@'; any other
 * argument outside a step is read as an option. finishStep checks each step against its command's
 * operation table, which gives the exact argument count. Finally the steps are sorted by time.
 */
#include "tools/TpctlSteps.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <sstream>

namespace tpctl {

const char kUsage[] =
    "usage: tpctl discover --seconds S [--log-level N]\n"
    "       tpctl run --uuid U --seconds S [--log-level N] STEP...\n"
    "       tpctl install --uuid U --seconds S [--log-level N] [--players] STEP...\n"
    "STEP: @<ms> <operation> [args], timed from when the player (install: the TV's install\n"
    "service) is found. Operations of run:\n"
    "  getVolume setVolume(v) isMute setMute(true|false) getPosition getDuration getStatus\n"
    "  isMimeTypeSupported(mime) pause play stop seekToPosition(ms mode)\n"
    "  setMediaSource(url metadata autoPlay playInBackground) addStatusListener|listen\n"
    "  removeStatusListener|unlisten setPositionUpdateInterval(ms) sendCommand(text)\n"
    "  setPlayerStyle(json) getMediaInfo close resume\n"
    "Operations of install: getInstalledPackageVersion(package) installByProductId(product)\n"
    "  close resume. --players also searches TV players and reports them.\n";

int argumentCount(const std::string& operation) {
    // Allocated once and never freed, so the map stays valid even for code running during static
    // destruction. listen and unlisten are aliases with the same counts as the listener
    // operations.
    static const std::map<std::string, int>* counts = new std::map<std::string, int>{
        {"getVolume", 0},
        {"setVolume", 1},
        {"isMute", 0},
        {"setMute", 1},
        {"getPosition", 0},
        {"getDuration", 0},
        {"getStatus", 0},
        {"isMimeTypeSupported", 1},
        {"pause", 0},
        {"play", 0},
        {"stop", 0},
        {"seekToPosition", 2},
        {"setMediaSource", 4},
        {"addStatusListener", 0},
        {"removeStatusListener", 0},
        {"listen", 0},
        {"unlisten", 0},
        {"setPositionUpdateInterval", 1},
        {"sendCommand", 1},
        {"setPlayerStyle", 1},
        {"getMediaInfo", 0},
        {"close", 0},
        {"resume", 0},
    };
    auto found = counts->find(operation);
    // -1 is what finishStep takes to mean an unknown operation.
    return found == counts->end() ? -1 : found->second;
}

int installArgumentCount(const std::string& operation) {
    static const std::map<std::string, int>* counts = new std::map<std::string, int>{
        {"getInstalledPackageVersion", 1},
        {"installByProductId", 1},
        {"close", 0},
        {"resume", 0},
    };
    auto found = counts->find(operation);
    return found == counts->end() ? -1 : found->second;
}

// Only the exact lower-case words are accepted; "True" or "1" throw.
bool parseBool(const std::string& text) {
    if (text == "true") {
        return true;
    }
    if (text == "false") {
        return false;
    }
    throw UsageError("not true or false: " + text);
}

int64_t parseInteger(const std::string& text) {
    int64_t value = 0;
    // from_chars takes no leading '+' or whitespace and reports result_out_of_range for values
    // past int64_t. The end check rejects trailing text such as "12ms".
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        throw UsageError("not an integer: " + text);
    }
    return value;
}

double parseDouble(const std::string& text) {
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        throw UsageError("not a number: " + text);
    }
    return value;
}

namespace {

std::vector<std::string> splitAtSpaces(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    std::string word;
    // operator>> splits on runs of whitespace, so repeated spaces give no empty words.
    while (in >> word) {
        words.push_back(word);
    }
    return words;
}

bool takesSteps(const std::string& command) { return command == "run" || command == "install"; }

Step finishStep(const std::string& command, std::vector<std::string> words) {
    Step step;
    // words[0] is the "@<ms>" word, and substr(1) drops the '@': "@1500" gives 1500. A bare "@"
    // leaves an empty string, which parseInteger rejects, and "@-5" parses but fails the next
    // check.
    step.atMs = parseInteger(words[0].substr(1));
    if (step.atMs < 0) {
        throw UsageError("a step time is never negative: " + words[0]);
    }
    if (words.size() < 2) {
        throw UsageError("a step without an operation: " + words[0]);
    }
    step.operation = words[1];
    // Everything after the operation counts as an argument, e.g. "@0 seekToPosition 5000 ABSOLUTE"
    // gives two arguments.
    step.args.assign(words.begin() + 2, words.end());
    const int expected =
        command == "install" ? installArgumentCount(step.operation) : argumentCount(step.operation);
    if (expected < 0) {
        throw UsageError("no such operation: " + step.operation);
    }
    if (static_cast<int>(step.args.size()) != expected) {
        throw UsageError(step.operation + " takes " + std::to_string(expected) + " argument(s)");
    }
    return step;
}

} // namespace

Options parseCommandLine(const std::vector<std::string>& args) {
    if (args.empty() || (args[0] != "discover" && !takesSteps(args[0]))) {
        throw UsageError("a command is needed: discover, run or install");
    }
    Options options;
    options.command = args[0];
    std::vector<std::string> current;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!arg.empty() && arg[0] == '@') {
            if (!takesSteps(options.command)) {
                throw UsageError("steps belong to run and install");
            }
            if (!current.empty()) {
                options.steps.push_back(finishStep(options.command, std::move(current)));
            }
            // A step given as one argument, such as "@500 setVolume 0.5", is split at spaces. A
            // plain "@500" starts a step whose operation and arguments come from the following
            // arguments.
            current = arg.find(' ') == std::string::npos ? std::vector<std::string>{arg} : splitAtSpaces(arg);
            continue;
        }
        // Once a step is open, every later argument not starting with '@' belongs to it, including
        // "--seconds", so options must come before the first step.
        if (!current.empty()) {
            current.push_back(arg);
            continue;
        }
        // --players takes no value. With any other command it falls through to the valued-option
        // path and is rejected.
        if (arg == "--players" && options.command == "install") {
            options.players = true;
            continue;
        }
        // Every remaining option takes the next argument as its value.
        if (i + 1 >= args.size()) {
            throw UsageError("a value is needed after " + arg);
        }
        const std::string& value = args[++i];
        if (arg == "--seconds") {
            options.seconds = parseDouble(value);
            // Written as !(seconds > 0) so that NaN also fails: "nan" parses but is rejected here,
            // and "inf" fails the 86400 limit.
            if (!(options.seconds > 0) || options.seconds > 24 * 3600) {
                throw UsageError("--seconds out of range: " + value);
            }
        } else if (arg == "--log-level") {
            const int64_t level = parseInteger(value);
            if (level < 0 || level > 7) {
                throw UsageError("--log-level is 0 to 7");
            }
            options.logLevel = static_cast<int>(level);
        } else if (arg == "--uuid" && takesSteps(options.command)) {
            options.uuid = value;
        } else {
            throw UsageError("unknown option: " + arg);
        }
    }
    // The last step is still open when the loop ends.
    if (!current.empty()) {
        options.steps.push_back(finishStep(options.command, std::move(current)));
    }
    if (takesSteps(options.command) && options.uuid.empty()) {
        throw UsageError(options.command + " needs --uuid");
    }
    // stable_sort keeps command-line order for equal times: "@0 pause" before "@0 play" stays in
    // that order.
    std::stable_sort(options.steps.begin(), options.steps.end(),
                     [](const Step& a, const Step& b) { return a.atMs < b.atMs; });
    return options;
}

} // namespace tpctl
