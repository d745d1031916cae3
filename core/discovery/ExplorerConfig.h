#pragma once

#include <map>
#include <string>
#include <vector>

namespace tidelink::service {

// Which explorer types serve each explorer id: "mDNS" is the Bonjour
// explorer, "Cloud" the cloud explorer. Fixed at construction.
class ExplorerConfig {
public:
    ExplorerConfig();
    virtual ~ExplorerConfig() = default;

    // Appends the types of the id; an unknown id is remembered with none.
    virtual void getExplorerTypes(const std::string& explorerId, std::vector<std::string>& out);
    // Appends every id in byte order: "Cloud", then "mDNS".
    virtual void listExplorerIds(std::vector<std::string>& out);

private:
    std::vector<std::string> m_MdnsTypes;
    std::map<std::string, std::vector<std::string>> m_TypesById;
};

} // namespace tidelink::service
