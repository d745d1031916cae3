#pragma once

#include <string>

namespace orbelle::app {

// The application's folders (each created with mode 0700):
//   $XDG_CONFIG_HOME/orbelle       settings.ini, group.orbelle.ini
//   $XDG_DATA_HOME/orbelle         Documents (Inbox inside), webkit
//   $XDG_CACHE_HOME/orbelle        tmp, content-rules
//   $XDG_STATE_HOME/orbelle        crash.dump
// An XDG variable that is unset or not absolute falls back to its default
// under $HOME (~/.config, ~/.local/share, ~/.cache, ~/.local/state).
class AppPaths {
public:
    static AppPaths fromEnvironment();
    AppPaths(std::string configDir, std::string dataDir, std::string cacheDir, std::string stateDir);

    const std::string& configDir() const { return configDir_; }
    const std::string& dataDir() const { return dataDir_; }
    const std::string& cacheDir() const { return cacheDir_; }
    const std::string& stateDir() const { return stateDir_; }

    std::string settingsFile() const { return configDir_ + "/settings.ini"; }
    std::string groupFile() const { return configDir_ + "/group.orbelle.ini"; }
    std::string documents() const { return dataDir_ + "/Documents"; }
    std::string inbox() const { return documents() + "/Inbox"; }
    std::string webData() const { return dataDir_ + "/webkit"; }
    std::string tmp() const { return cacheDir_ + "/tmp"; }
    std::string contentRules() const { return cacheDir_ + "/content-rules"; }
    std::string crashDump() const { return stateDir_ + "/crash.dump"; }
    std::string crashReport() const { return documents() + "/report.crash"; }

    // Creates the four folders, Documents and tmp (0700, parents as needed).
    // False, logged, when one exists but is not a real directory owned by
    // this user.
    bool create() const;
    // Creates one folder of ours (0700) by the same rule.
    static bool createPrivateFolder(const std::string& path);

private:
    std::string configDir_;
    std::string dataDir_;
    std::string cacheDir_;
    std::string stateDir_;
};

} // namespace orbelle::app
