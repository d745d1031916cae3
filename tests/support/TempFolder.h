/*
 * Makes a uniquely named folder with mkdtemp, which creates it with mode 0700. It removes the
 * folder recursively on destruction. file() only builds paths and creates nothing.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace orbelletest {

// A fresh 0700 folder under the temporary directory, removed with
// everything in it at the end.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "orbelle-test") {
        // For example, "orbelle-test" gives <temp>/orbelle-test-XXXXXX. mkdtemp fills in the X's
        // inside the string's own buffer.
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data())) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        // Errors are ignored so that the destructor never throws.
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

} // namespace orbelletest
