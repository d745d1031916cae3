#pragma once

#include "app/cast/HandoffRequests.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace orbelletest {

// Where the hosts a master names lie, for a test: this machine and the TVs
// at the addresses given, names resolved by the table, any other name to an
// address outside (a documentation one). Header only: include it from a
// target that links the cast component.
struct TestPlacement {
    std::map<std::string, std::vector<std::string>> names;
    std::vector<std::string> tvs;
    std::vector<std::string> own;

    orbelle::app::HandoffPlacement placement() const {
        return {[tvs = tvs, own = own] { return orbelle::streaming::AddressPolicy(own, {}, tvs); },
                [names = names](const std::string& name, std::chrono::milliseconds) {
                    const auto found = names.find(name);
                    return found == names.end() ? std::vector<std::string>{"203.0.113.7"} : found->second;
                }};
    }
};

} // namespace orbelletest
