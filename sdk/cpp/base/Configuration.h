#pragma once

#include <map>
#include <mutex>
#include <string>

namespace tidelink::base {

// The stack's settings: sections of name -> text. Only "DEFAULT" exists.
// A value with white space at either end is kept hex-escaped under
// "__x__<name>" so that it survives whole; reads decode it again.
// Every operation holds the store's lock for its whole duration.
class Configuration {
public:
    static constexpr const char* kDefaultSection = "DEFAULT";

    // Throws ConfigurationException "Encryption Key not supplied" when
    // encryption is asked for without a key. Values are never enciphered, so
    // the key itself is not kept.
    Configuration(bool encrypt, const char* key);
    ~Configuration();

    Configuration(const Configuration&) = delete;
    Configuration& operator=(const Configuration&) = delete;

    // The process-wide store, made on first use and never destroyed.
    static Configuration& getInstance();

    // Each operation throws SectionNotFound (message: the section) for a
    // section that does not exist.
    bool has(const std::string& section, const std::string& name);
    bool has(const std::string& name);

    // Throws NameNotFound (message: the name) when neither entry exists.
    std::string get(const std::string& section, const std::string& name);
    std::string get(const std::string& name);

    std::string getOrDefault(const std::string& section, const std::string& name, const std::string& defaultValue);
    std::string getOrDefault(const std::string& name, const std::string& defaultValue);

    void set(const std::string& section, const std::string& name, const std::string& value);
    void set(const std::string& name, const std::string& value);

    // Replaces "DEFAULT" with an empty section.
    void clear();

private:
    using Section = std::map<std::string, std::string>;

    Section& sectionLocked(const std::string& section);
    // The value of the name, decoded; false when neither entry exists.
    bool findLocked(const std::string& section, const std::string& name, std::string& value);

    std::map<std::string, Section> sections_;
    bool keySupplied_;
    bool encryptionRequested_;
    std::mutex mutex_;
};

} // namespace tidelink::base
