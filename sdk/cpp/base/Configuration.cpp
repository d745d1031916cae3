/*
 * An in-memory store of named sections holding name/value strings, guarded by one mutex per
 * instance. A value that starts or ends with whitespace is stored through hexlify under its name
 * with kEscapePrefix in front, and findLocked reads that form first through unhexlify. set keeps
 * only one of the two forms for each name. The *Locked helpers expect mutex_ to be held, and the
 * public methods take it before calling them. getInstance hands out one process-wide instance made
 * on first use.
 */
#include "sdk/cpp/base/Configuration.h"

#include "sdk/cpp/base/Exception.h"
#include "sdk/cpp/base/stringex.h"

#include <atomic>

namespace tidelink::base {

namespace {

constexpr char kEscapePrefix[] = "__x__";

bool isWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool needsEscape(const std::string& value) {
    // An empty value is stored plain, and so is interior whitespace such as "a b". " x" and "x\n"
    // are escaped.
    return !value.empty() && (isWhiteSpace(value.front()) || isWhiteSpace(value.back()));
}

std::string escapedName(const std::string& name) {
    return kEscapePrefix + name;
}

// Separate from the store's own lock: it guards only the making of the instance.
constinit std::mutex instanceMutex;
// Never deleted after getInstance makes it.
Configuration* instance = nullptr;
// Set once the singleton's destructor runs, so later getInstance calls throw instead of returning
// a dead object.
std::atomic<bool> instanceDestroyed{false};

} // namespace

Configuration::Configuration(bool encrypt, const char* key)
    : keySupplied_(key != nullptr), encryptionRequested_(encrypt) {
    // Asking for encryption without a key throws before any section exists.
    if (encryptionRequested_ && !keySupplied_) {
        throw ConfigurationException("Encryption Key not supplied");
    }
    // Creates the empty default section, so calls on the default section never throw
    // SectionNotFound.
    sections_[kDefaultSection];
}

Configuration::~Configuration() {
    // Only the singleton sets the flag; other instances can be destroyed freely.
    if (this == instance) {
        instanceDestroyed = true;
    }
}

Configuration& Configuration::getInstance() {
    std::lock_guard<std::mutex> lock(instanceMutex);
    if (instanceDestroyed) {
        throw InternalException("Singleton accessed after destruction");
    }
    if (instance == nullptr) {
        // Never destroyed: stack threads may read settings during static teardown.
        instance = new Configuration(false, nullptr);
    }
    return *instance;
}

Configuration::Section& Configuration::sectionLocked(const std::string& section) {
    auto found = sections_.find(section);
    if (found == sections_.end()) {
        // An unknown section throws SectionNotFound; it is never created here.
        throw SectionNotFound(section);
    }
    return found->second;
}

bool Configuration::findLocked(const std::string& section, const std::string& name, std::string& value) {
    Section& entries = sectionLocked(section);
    // The escaped form wins when both forms exist.
    if (auto escaped = entries.find(escapedName(name)); escaped != entries.end()) {
        value = unhexlify(escaped->second);
        return true;
    }
    if (auto plain = entries.find(name); plain != entries.end()) {
        value = plain->second;
        return true;
    }
    return false;
}

bool Configuration::has(const std::string& section, const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    Section& entries = sectionLocked(section);
    // True for either the plain or the escaped form.
    return entries.count(name) != 0 || entries.count(escapedName(name)) != 0;
}

bool Configuration::has(const std::string& name) {
    return has(kDefaultSection, name);
}

std::string Configuration::get(const std::string& section, const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string value;
    if (!findLocked(section, name, value)) {
        throw NameNotFound(name);
    }
    return value;
}

std::string Configuration::get(const std::string& name) {
    return get(kDefaultSection, name);
}

std::string Configuration::getOrDefault(const std::string& section, const std::string& name,
                                        const std::string& defaultValue) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string value;
    // A stored empty value comes back as it is, not as the default. An unknown section still
    // throws.
    return findLocked(section, name, value) ? value : defaultValue;
}

std::string Configuration::getOrDefault(const std::string& name, const std::string& defaultValue) {
    return getOrDefault(kDefaultSection, name, defaultValue);
}

void Configuration::set(const std::string& section, const std::string& name, const std::string& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    Section& entries = sectionLocked(section);
    if (needsEscape(value)) {
        // The other form is erased, so after set(" x") and then set("y"), get returns y and not
        // the stale " x".
        entries[escapedName(name)] = hexlify(reinterpret_cast<const uint8_t*>(value.data()), value.size());
        entries.erase(name);
    } else {
        entries[name] = value;
        entries.erase(escapedName(name));
    }
}

void Configuration::set(const std::string& name, const std::string& value) {
    set(kDefaultSection, name, value);
}

void Configuration::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Empties only the default section; other sections keep their entries.
    sections_[kDefaultSection] = Section();
}

} // namespace tidelink::base
