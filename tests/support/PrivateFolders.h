#pragma once

#include <string>

namespace orbelletest {

// Gives the whole test program a fresh folder of its own and points HOME,
// the XDG folders (config, data, cache, state and the runtime folder the
// stack's working folder lives in) and TMPDIR into it, so nothing a test
// or its children write lands in the user's folders or beside another
// test's files. Removed with everything in it at the end. A program that
// already runs inside such a folder (a death test's child, a program
// started by a test) keeps it.
class PrivateFolders {
public:
    PrivateFolders();
    ~PrivateFolders();
    PrivateFolders(const PrivateFolders&) = delete;
    PrivateFolders& operator=(const PrivateFolders&) = delete;

    const std::string& path() const { return path_; }

    // Names the folder for the programs a test starts.
    static constexpr const char* kVariable = "ORBELLE_TEST_FOLDER";

private:
    std::string path_;
    bool owned_ = false;
};

} // namespace orbelletest
