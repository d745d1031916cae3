#pragma once

#include "ui/intro/RelatedAppsListing.h"

#include <string>
#include <vector>

namespace orbelle::ui {

// The related-apps table. Main thread only.
class RelatedAppsView {
public:
    virtual ~RelatedAppsView() = default;
    // Rebuilds the table: no sections before the first listing; an empty
    // section shows no header.
    virtual void reloadTable(const std::vector<RelatedSection>& sections) = 0;
    // A PNG or JPEG icon for the product's row, drawn at a third of its
    // pixel size; fadeIn for a freshly fetched one.
    virtual void setIcon(const std::string& productId, const std::string& imageBytes, bool fadeIn) = 0;
    virtual void clearIcon(const std::string& productId) = 0;
};

} // namespace orbelle::ui
