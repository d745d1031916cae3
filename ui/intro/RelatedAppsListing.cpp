/*
 * Turns the store's listing JSON into products and sorts them into the page's sections. parse()
 * walks three nested objects down to the results and reads each record's name, kind and artwork.
 * groupOf() places a product by its kind and by words in its shown name. sections() fills the five
 * titled sections in listing order, and iconArtwork() picks the image used as the icon.
 */
#include "ui/intro/RelatedAppsListing.h"

#include <nlohmann/json.hpp>

#include <charconv>

namespace orbelle::ui {
namespace {

bool contains(std::string_view text, std::string_view word) {
    // An empty word matches nothing; find would otherwise match an empty word in any text.
    return !word.empty() && text.find(word) != std::string_view::npos;
}

double heightOf(const nlohmann::ordered_json& height) {
    if (height.is_number()) {
        return height.get<double>();
    }
    if (height.is_string()) {
        const std::string& text = height.get_ref<const std::string&>();
        double value = 0;
        // The whole text must be the number: "250" gives 250, while "250px" stops early and gives
        // 0.
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error == std::errc() && end == text.data() + text.size()) {
            return value;
        }
    }
    return 0;
}

} // namespace

// Initialised in the order of the fields of Words. sectionTitles is indexed by Group, so its order
// must follow the enum.
const RelatedAppsListing::Words RelatedAppsListing::kWords = {
    "mobileSoftwareBundle",
    "iosSoftware",
    "Bundle",
    {"Free", "Lite"},
    "Orbelle",
    "Lumio",
    {"Bundles", "Orbelle Free", "Orbelle Pro", "Lumio", "More Apps"},
};

std::string RelatedProduct::shownName() const {
    // With no colon, find gives npos and the whole name is kept; "Name: more" gives "Name".
    return name.substr(0, name.find(':'));
}

std::optional<std::vector<RelatedProduct>> RelatedAppsListing::parse(std::string_view body) {
    using Json = nlohmann::ordered_json;
    // Parsed without exceptions, so text that is not JSON comes back discarded. ordered_json keeps
    // the keys in document order for items().
    Json root = Json::parse(body.begin(), body.end(), nullptr, false);
    if (root.is_discarded() || !root.is_object() || root.empty()) {
        return std::nullopt;
    }
    try {
        // at() throws for a missing key; the catch below turns that into nothing.
        const Json& platform = root.at("storePlatformData");
        if (!platform.is_object()) {
            return std::nullopt;
        }
        const Json& room = platform.at("lockup-room");
        if (!room.is_object()) {
            return std::nullopt;
        }
        const Json& results = room.at("results");
        if (!results.is_object()) {
            return std::nullopt;
        }
        std::vector<RelatedProduct> products;
        for (const auto& [id, record] : results.items()) {
            RelatedProduct product;
            product.id = id;
            // A record of another shape is listed nowhere.
            if (!record.is_object()) {
                continue;
            }
            if (auto name = record.find("name"); name != record.end() && name->is_string()) {
                product.name = name->get<std::string>();
            }
            if (auto kind = record.find("kind"); kind != record.end() && kind->is_string()) {
                product.kind = kind->get<std::string>();
            }
            if (auto artwork = record.find("artwork"); artwork != record.end() && artwork->is_array()) {
                for (const Json& image : *artwork) {
                    if (!image.is_object()) {
                        continue;
                    }
                    auto url = image.find("url");
                    auto height = image.find("height");
                    // An image needs a text url and some height. A height that is not numeric is
                    // kept as 0.
                    if (url == image.end() || !url->is_string() || height == image.end()) {
                        continue;
                    }
                    product.artwork.push_back({url->get<std::string>(), heightOf(*height)});
                }
            }
            products.push_back(std::move(product));
        }
        return products;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

std::optional<RelatedAppsListing::Group> RelatedAppsListing::groupOf(const RelatedProduct& product) {
    const std::string shown = product.shownName();
    if (product.kind == kWords.bundleKind) {
        if (contains(shown, kWords.completeBundleWord)) {
            return Bundles;
        }
        return std::nullopt;
    }
    if (product.kind != kWords.applicationKind) {
        return std::nullopt;
    }
    // Only the shown name counts, so words after the first colon change nothing. A free edition of
    // either family is dropped, while any other application falls into Others whatever its words;
    // FreeEditions is never returned.
    const bool free = contains(shown, kWords.freeWords[0]) || contains(shown, kWords.freeWords[1]);
    if (contains(shown, kWords.productFamily)) {
        return free ? std::nullopt : std::optional<Group>(PaidEditions);
    }
    if (contains(shown, kWords.secondFamily)) {
        return free ? std::nullopt : std::optional<Group>(Family);
    }
    return Others;
}

std::vector<RelatedSection> RelatedAppsListing::sections(const std::vector<RelatedProduct>& products) {
    // Every section exists and is titled even when it stays empty; products keep the order of the
    // input.
    std::vector<RelatedSection> sections(kGroupCount);
    for (std::size_t group = 0; group < kGroupCount; ++group) {
        sections[group].title = std::string(kWords.sectionTitles[group]);
    }
    for (const RelatedProduct& product : products) {
        if (std::optional<Group> group = groupOf(product)) {
            sections[*group].products.push_back(product);
        }
    }
    return sections;
}

const RelatedArtwork* RelatedAppsListing::iconArtwork(const RelatedProduct& product) {
    for (const RelatedArtwork& artwork : product.artwork) {
        // Strictly taller, so artwork exactly 200 high is passed over. The pointer points into
        // product.artwork and lasts only as long as that product.
        if (artwork.height > kIconMinimumHeight) {
            return &artwork;
        }
    }
    return nullptr;
}

} // namespace orbelle::ui
