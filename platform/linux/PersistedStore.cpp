/*
 * Sends every persisted read and write to the store the application installed, or, while none is
 * installed, to one KeyFileStore at its default settings path that lives for the whole process.
 */
#include "platform/linux/PersistedStore.h"

#include "platform/linux/KeyFileStore.h"

#include <atomic>

namespace tideplay {

namespace {

std::atomic<PersistedStore*>& installedStore() {
    static std::atomic<PersistedStore*> store{nullptr};
    return store;
}

PersistedStore& store() {
    if (PersistedStore* installed = installedStore().load()) {
        return *installed;
    }
    // Made on the first call that finds no installed store and never deleted, so it stays valid
    // through process exit.
    static KeyFileStore* fallback = new KeyFileStore(KeyFileStore::defaultSettingsPath());
    return *fallback;
}

} // namespace

void setPersistedStore(PersistedStore* store) {
    installedStore().store(store);
}

std::string getPersistedValueForKey(const std::string& key) {
    return store().valueForKey(key);
}

void persist(const std::string& key, const std::string& value) {
    store().setValue(key, value);
}

} // namespace tideplay
