/*
 * Loads the related-apps listing and serves its rows. willAppear() shows the activity overlay and
 * fetches the listing. RelatedAppsListing parses the response and sorts it into sections, then the
 * table is reloaded and the overlay hidden. Row icons are fetched only as rows show, kept in a
 * per-id cache, and guarded against duplicate requests by the in-flight set. Selecting a row opens
 * the store page for its id.
 */
#include "ui/intro/RelatedAppsController.h"

#include "sdk/cpp/base/MainThreadCheck.h"

#include "ui/base/ActivityOverlay.h"

namespace orbelle::ui {
namespace {

bool isWebAddress(const std::string& url) {
    // A starts-with test: rfind from position 0 can only match at the start.
    return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

} // namespace

RelatedAppsController::RelatedAppsController(Parts parts) : parts_(std::move(parts)) {}

// Completions hold only a weak pointer to alive_. Once the controller and alive_ are destroyed,
// the lock fails and a late response is dropped instead of reaching a freed object.
RelatedAppsController::~RelatedAppsController() {
    *alive_ = false;
}

bool RelatedAppsController::isIconImage(const std::string& bytes) {
    static const std::string kPng("\x89PNG\r\n\x1a\n", 8);
    static const std::string kJpeg("\xff\xd8\xff", 3);
    // Compares the start of the body with each signature; a body shorter than a signature cannot
    // match.
    return bytes.rfind(kPng, 0) == 0 || bytes.rfind(kJpeg, 0) == 0;
}

void RelatedAppsController::willAppear() {
    TIDELINK_MAIN_THREAD_ONLY();
    parts_.overlay->show();
    app::HttpRequest request;
    request.url = parts_.listingAddress;
    request.method = "GET";
    request.userAgent = kListingUserAgent;
    request.headers = {kStoreFrontHeader};
    request.totalTimeout = parts_.limits.listingTimeout;
    parts_.fetch(std::move(request), [this, alive = std::weak_ptr<bool>(alive_)](app::HttpResponse response) {
        if (alive.lock()) {
            listingArrived(response);
        }
    });
}

void RelatedAppsController::listingArrived(const app::HttpResponse& response) {
    // Anything short of a readable listing leaves the page as it was.
    if (response.ok() && response.body.size() > 1) {
        if (auto products = RelatedAppsListing::parse(response.body)) {
            sections_ = RelatedAppsListing::sections(*products);
            parts_.view->reloadTable(sections_);
        }
    }
    parts_.overlay->hide();
}

const RelatedProduct* RelatedAppsController::productAt(std::size_t section, std::size_t row) const {
    if (section >= sections_.size() || row >= sections_[section].products.size()) {
        return nullptr;
    }
    return &sections_[section].products[row];
}

void RelatedAppsController::rowShown(std::size_t section, std::size_t row) {
    TIDELINK_MAIN_THREAD_ONLY();
    const RelatedProduct* product = productAt(section, row);
    if (!product) {
        return;
    }
    const std::string id = product->id;
    if (auto cached = iconCache_.find(id); cached != iconCache_.end()) {
        parts_.view->setIcon(id, cached->second, false);
        return;
    }
    parts_.view->clearIcon(id);
    const RelatedArtwork* artwork = RelatedAppsListing::iconArtwork(*product);
    // A row whose icon is already being fetched waits for that fetch rather than starting a second
    // one.
    if (!artwork || iconsInFlight_.count(id) != 0) {
        return;
    }
    // A failed fetch is tried again the next time the row shows.
    if (!isWebAddress(artwork->url)) {
        return;
    }
    iconsInFlight_.insert(id);
    app::HttpRequest request;
    request.url = artwork->url;
    request.userAgent = parts_.userAgent;
    request.maxBodyBytes = parts_.limits.maxIconBytes;
    parts_.fetch(std::move(request), [this, id, alive = std::weak_ptr<bool>(alive_)](app::HttpResponse response) {
        if (!alive.lock()) {
            return;
        }
        iconsInFlight_.erase(id);
        if (!response.ok() || response.body.empty() || !isIconImage(response.body)) {
            return;
        }
        iconCache_[id] = response.body;
        parts_.view->setIcon(id, response.body, true);
    });
}

void RelatedAppsController::rowSelected(std::size_t section, std::size_t row) {
    TIDELINK_MAIN_THREAD_ONLY();
    const RelatedProduct* product = productAt(section, row);
    if (product && parts_.openUrl) {
        // The id is appended as it is, with no separator, so the base must end exactly where the
        // id begins.
        parts_.openUrl(parts_.storePageBase + product->id);
    }
}

} // namespace orbelle::ui
