#pragma once

// Values that survive restarts. The stack keeps exactly two here,
// "virtual-device-id" and "device-id"; the application hands in its own
// settings store, and until it does the key file of KeyFileStore is used.

#include <string>

namespace tideplay {

class PersistedStore {
public:
    // Empty when the key holds nothing.
    virtual std::string valueForKey(const std::string& key) = 0;
    // Stored before it returns.
    virtual void setValue(const std::string& key, const std::string& value) = 0;

protected:
    ~PersistedStore() = default;
};

// nullptr restores the default key-file store. The store must live as long
// as it is installed.
void setPersistedStore(PersistedStore* store);

std::string getPersistedValueForKey(const std::string& key);
void persist(const std::string& key, const std::string& value);

} // namespace tideplay
