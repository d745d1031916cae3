#pragma once

// The related-apps page: the maker's other applications as the store's
// developer listing returns them, in five sections, each product with its
// icon; selecting one opens its store page in the default browser. Nothing
// in the application opens this page yet. Main thread only.

#include "app/network/HttpFetch.h"
#include "sdk/cpp/base/MainQueue.h"
#include "ui/intro/RelatedAppsListing.h"
#include "ui/intro/RelatedAppsView.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace orbelle::ui {

class ActivityOverlay;

class RelatedAppsController {
public:
    struct Limits {
        std::chrono::milliseconds listingTimeout{30000};
        std::size_t maxIconBytes = 2u << 20;
    };
    // The listing's request headers, exactly.
    static constexpr char kListingUserAgent[] = "AppStore/2.0 iOS/7.1 model/iPhone5,2 build/11D167 (6; dt:82)";
    static constexpr char kStoreFrontHeader[] = "X-Apple-Store-Front: 143441-1,24 t:native";

    // Performs the request off the main thread; the completion runs on the
    // main queue.
    using Fetcher = std::function<void(app::HttpRequest, std::function<void(app::HttpResponse)>)>;

    struct Parts {
        RelatedAppsView* view = nullptr;
        ActivityOverlay* overlay = nullptr;
        Fetcher fetch;
        // Opens an address in the default browser.
        std::function<void(const std::string&)> openUrl;
        // The application's user agent, for the icons.
        std::string userAgent;
        std::string listingAddress;
        // The product id is appended.
        std::string storePageBase;
        Limits limits;
    };

    explicit RelatedAppsController(Parts parts);
    ~RelatedAppsController();
    RelatedAppsController(const RelatedAppsController&) = delete;
    RelatedAppsController& operator=(const RelatedAppsController&) = delete;

    // Each time the page is about to show: the overlay, then the listing.
    void willAppear();
    // A row came into view: its icon from the cache, or fetched.
    void rowShown(std::size_t section, std::size_t row);
    void rowSelected(std::size_t section, std::size_t row);

    // Empty before the first listing, five sections after.
    const std::vector<RelatedSection>& sections() const { return sections_; }

    // PNG or JPEG by their first bytes.
    static bool isIconImage(const std::string& bytes);

private:
    void listingArrived(const app::HttpResponse& response);
    const RelatedProduct* productAt(std::size_t section, std::size_t row) const;

    Parts parts_;
    std::vector<RelatedSection> sections_;
    std::map<std::string, std::string> iconCache_;
    std::set<std::string> iconsInFlight_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace orbelle::ui
