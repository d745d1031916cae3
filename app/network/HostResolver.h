#pragma once

// The numeric addresses of a host name, looked up without blocking: the
// answer comes on the main context, with nothing when the lookup fails or
// takes longer than its bound. Main thread only; lookupWithin waits, on
// any thread.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace orbelle::app {

struct HostResolverLimits {
    std::chrono::milliseconds lookupBound{2000};
};

class HostResolver {
public:
    using Limits = HostResolverLimits;
    using Completion = std::function<void(std::vector<std::string> addresses)>;

    explicit HostResolver(Limits limits = {}) : limits_(limits) {}

    // The completion runs exactly once, in resolver order.
    void resolve(const std::string& host, Completion done) const;

    // The addresses in resolver order, waited for at most `bound`; none
    // when the lookup fails or runs out (it then ends on its own).
    static std::vector<std::string> lookupWithin(const std::string& host, std::chrono::milliseconds bound);

private:
    Limits limits_;
};

} // namespace orbelle::app
