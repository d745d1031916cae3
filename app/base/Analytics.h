#pragma once

namespace orbelle::app {

// The analytics client: nothing is ever sent; it only records whether it
// was configured and whether collection is on ("gai").
class Analytics {
public:
    void configure() { configured_ = true; }
    void setCollectionEnabled(bool enabled) { collectionEnabled_ = enabled; }
    bool configured() const { return configured_; }
    bool collectionEnabled() const { return collectionEnabled_; }

private:
    bool configured_ = false;
    bool collectionEnabled_ = false;
};

} // namespace orbelle::app
