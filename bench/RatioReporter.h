#pragma once

// Prints the usual console table, then one line per goal: the real time of
// one benchmark against its anchor's from the same run, beside the goal.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace orbellebench {

struct RatioGoal {
    std::string what;      // name of the benchmark measured (without "/real_time" and such)
    std::string anchor;    // name of its anchor
    double goal = 0;       // the ratio it should not exceed
};

class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(std::vector<RatioGoal> goals) : goals_(std::move(goals)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (!run.error_occurred && run.iterations > 0) {
                realTimes_[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const RatioGoal& goal : goals_) {
            auto measured = realTimes_.find(goal.what);
            auto anchor = realTimes_.find(goal.anchor);
            if (measured == realTimes_.end() || anchor == realTimes_.end() || anchor->second <= 0) {
                std::printf("%s against %s: no figure\n", goal.what.c_str(), goal.anchor.c_str());
                continue;
            }
            std::printf("%s against %s: ratio %.2f (goal <= %.1f)\n", goal.what.c_str(), goal.anchor.c_str(),
                        measured->second / anchor->second, goal.goal);
        }
        std::fflush(stdout);
    }

private:
    std::vector<RatioGoal> goals_;
    std::map<std::string, double> realTimes_;
};

} // namespace orbellebench
