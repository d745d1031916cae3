/*
 * Maps each explorer id to the explorer types that serve it, filled in the constructor with "mDNS"
 * for Bonjour and "Cloud" for Cloud.
 */
#include "core/discovery/ExplorerConfig.h"

#include "sdk/cpp/base/Logger.h"

namespace {
constexpr char kLogTag[] = "explorer-config";
}

namespace tidelink::service {

ExplorerConfig::ExplorerConfig() {
    m_MdnsTypes.push_back("Bonjour");
    TPLOGI("Added explorer=%s", "Bonjour");
    m_TypesById["mDNS"] = m_MdnsTypes;
    m_TypesById["Cloud"] = {"Cloud"};
}

void ExplorerConfig::getExplorerTypes(const std::string& explorerId, std::vector<std::string>& out) {
    // operator[] inserts an unknown id with no types, so that id then also appears in
    // listExplorerIds.
    const std::vector<std::string>& types = m_TypesById[explorerId];
    out.insert(out.end(), types.begin(), types.end());
}

void ExplorerConfig::listExplorerIds(std::vector<std::string>& out) {
    for (const auto& entry : m_TypesById) {
        out.push_back(entry.first);
    }
}

} // namespace tidelink::service
