#pragma once

// The calls a fake was given, in order, as texts; each also goes to the
// test's journal when it has one, among its other fakes' calls.

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace orbelletest {

class CallLog {
public:
    using Journal = std::function<void(const std::string& call)>;

    CallLog() = default;
    explicit CallLog(Journal journal) : journal_(std::move(journal)) {}

    void add(const std::string& call) {
        calls_.push_back(call);
        if (journal_)
            journal_(call);
    }
    const std::vector<std::string>& calls() const { return calls_; }
    void clear() { calls_.clear(); }

private:
    std::vector<std::string> calls_;
    Journal journal_;
};

} // namespace orbelletest
