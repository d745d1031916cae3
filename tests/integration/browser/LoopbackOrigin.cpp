/*
 * Starts a Python origin script as a child process, passing it the log path and the port, and
 * learns from its first output line which port it bound. url() and otherSite() build addresses on
 * that port, the second under a .localhost name. The request queries reread the log file on each
 * call and parse one JSON object per non-empty line, so they see exactly what was logged up to
 * that moment.
 */
#include "integration/browser/LoopbackOrigin.h"

#include <fstream>
#include <stdexcept>

namespace orbelletest {

LoopbackOrigin::LoopbackOrigin(const std::string& script, const std::string& log, int port,
                               std::chrono::milliseconds startLimit)
    : log_(log), process_({"/usr/bin/python3", script, log, std::to_string(port)}) {
    auto line = process_.readLine(startLimit);
    // The first line must read "port N": "port 41234" gives substr(5) = "41234", so port_ is
    // 41234.
    if (!line || line->rfind("port ", 0) != 0)
        throw std::runtime_error("the origin did not start: " + process_.output());
    port_ = std::stoi(line->substr(5));
}

std::string LoopbackOrigin::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::string LoopbackOrigin::otherSite(const std::string& path) const {
    return "http://page.localhost:" + std::to_string(port_) + path;
}

std::vector<nlohmann::json> LoopbackOrigin::requests() const {
    std::vector<nlohmann::json> entries;
    std::ifstream file(log_);
    for (std::string line; std::getline(file, line);)
        if (!line.empty())
            entries.push_back(nlohmann::json::parse(line));
    return entries;
}

std::optional<nlohmann::json> LoopbackOrigin::request(const std::string& path) const {
    for (const auto& entry : requests())
        if (entry["path"] == path)
            return entry;
    return std::nullopt;
}

std::size_t LoopbackOrigin::count(const std::string& pathPrefix) const {
    std::size_t found = 0;
    for (const auto& entry : requests())
        found += entry["path"].get<std::string>().rfind(pathPrefix, 0) == 0;
    return found;
}

} // namespace orbelletest
