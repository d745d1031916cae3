#pragma once

// The command line of tpctl, read without touching the network:
//   tpctl discover --seconds S [--log-level N]
//   tpctl run --uuid U --seconds S [--log-level N] STEP...
//   tpctl install --uuid U --seconds S [--log-level N] [--players] STEP...
// A STEP is "@<ms> <operation> [args]": either one word per argument, or
// the whole step in one argument split at spaces.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace tpctl {

struct Step {
    int64_t atMs = 0;
    std::string operation;
    std::vector<std::string> args;
};

struct Options {
    std::string command;
    std::string uuid;
    double seconds = 10;
    int logLevel = 0;
    // install: also search TV players and report them.
    bool players = false;
    std::vector<Step> steps; // in time order
};

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws UsageError with the reason.
Options parseCommandLine(const std::vector<std::string>& args);

// How many arguments the operation of run takes, or -1 when there is no
// such operation.
int argumentCount(const std::string& operation);
// The same for the operations of install.
int installArgumentCount(const std::string& operation);

bool parseBool(const std::string& text);
int64_t parseInteger(const std::string& text);
double parseDouble(const std::string& text);

extern const char kUsage[];

} // namespace tpctl
