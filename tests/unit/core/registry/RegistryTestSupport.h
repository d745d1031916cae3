/*
 * Builders for the service descriptions and devices the registry tests use, plus a log capture
 * that reads lines by module tag. service and device fill only the sid or uuid, the friendly name,
 * the access level and the routes; every other field keeps its default. Routes are set only when
 * the map is non-empty, so an empty map leaves the field unset rather than set-but-empty. texts
 * cuts each matching line down to its level letter and message, and contains and count compare
 * against those whole texts.
 */
#pragma once

#include "interfaces/core/core_types.h"
#include "support/ChildProcess.h"
#include "support/LogCapture.h"
#include "support/TestRecords.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace registrytest {

using tidelink::service::Description;
using tidelink::service::Device;
using tidelink::service::Route;

inline Description service(const std::string& sid, int32_t accessLevel = 0, const std::string& name = "") {
    Description d;
    d.sid = sid;
    d.friendlyName = name;
    d.accessLevel = accessLevel;
    return d;
}

inline Device device(const std::string& uuid, const std::map<std::string, Route>& routes = {},
                     const std::string& name = "") {
    Device d;
    d.uuid = uuid;
    d.friendlyName = name;
    // __set_routes also marks the field as present, so skipping it for an empty map keeps it
    // unset.
    if (!routes.empty()) {
        d.__set_routes(routes);
    }
    return d;
}

// The shared capture, read by module tag.
class LogCapture : public orbelletest::LogCapture {
public:
    // "<letter>:<text>" of every line with that module tag.
    std::vector<std::string> texts(const std::string& tag) const {
        std::vector<std::string> out;
        const std::string marker = ":tideplay:" + tag + ":";
        for (const std::string& line : lines()) {
            auto at = line.find(marker);
            // The character just before the marker's leading colon is the level letter. For
            // example, "...D:tideplay:svc-router:add-record" becomes "D:add-record". The line must
            // have at least two characters before the marker.
            if (at != std::string::npos && at >= 2) {
                out.push_back(line.substr(at - 1, 1) + ":" + line.substr(at + marker.size()));
            }
        }
        return out;
    }

    bool contains(const std::string& tag, const std::string& text) const {
        for (const std::string& line : texts(tag)) {
            if (line == text) {
                return true;
            }
        }
        return false;
    }

    size_t count(const std::string& tag, const std::string& text) const {
        size_t n = 0;
        for (const std::string& line : texts(tag)) {
            n += line == text ? 1 : 0;
        }
        return n;
    }
};

using orbelletest::inetRoute;
using orbelletest::runPython;
using orbelletest::sidsOf;
using orbelletest::uuidsOf;

} // namespace registrytest
