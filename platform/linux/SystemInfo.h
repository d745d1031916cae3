#pragma once

// The application's identity and the system's name and version.

#include <map>
#include <optional>
#include <string>

namespace tideplay {

// The application id, "org.orbelle.Orbelle".
std::string getAppId();

// NAME and VERSION_ID of /etc/os-release; the kernel's name and release
// (uname) for whichever of the two is missing.
std::string getOSName();
std::string getOSVersion();

// Where the system's description comes from; tests install their own.
class SystemInfoSource {
public:
    // The text of /etc/os-release, none when it cannot be read.
    virtual std::optional<std::string> osReleaseText() = 0;
    virtual std::string kernelName() = 0;
    virtual std::string kernelRelease() = 0;

protected:
    ~SystemInfoSource() = default;
};

// nullptr restores the system's source. The source must live as long as it
// is installed.
void setSystemInfoSource(SystemInfoSource* source);

// KEY=VALUE lines of an os-release file with their shell-style quoting
// undone; comments and malformed lines are skipped.
std::map<std::string, std::string> parseOsRelease(const std::string& text);

} // namespace tideplay
