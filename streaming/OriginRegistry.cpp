#include "streaming/OriginRegistry.h"

#include <arpa/inet.h>

#include <algorithm>
#include <string>

namespace orbelle::streaming {

namespace {

bool isIpv4Literal(const std::string& host) {
    in_addr ignored{};
    return inet_pton(AF_INET, host.c_str(), &ignored) == 1;
}

} // namespace

OriginRegistry::OriginRegistry(size_t maxOrigins) : maxOrigins_(maxOrigins) {}

bool OriginRegistry::add(std::string_view url, Source source, const RelayContext& context) {
    auto origin = ProxyTarget::originOf(url);
    if (!origin) {
        return false;
    }
    std::lock_guard lock(mutex_);
    if (!origins_.contains(*origin) && origins_.size() >= maxOrigins_) {
        return false;
    }
    origins_[*origin] = context;
    if (source == Source::HandOut) {
        std::string literal = origin->host == "localhost" ? "127.0.0.1" : origin->host;
        if (isIpv4Literal(literal)) {
            AddressPolicy::Exception exception{origin->host, literal, origin->port};
            bool known = std::any_of(exceptions_.begin(), exceptions_.end(), [&](const auto& e) {
                return e.host == exception.host && e.port == exception.port;
            });
            if (!known) {
                exceptions_.push_back(exception);
            }
        }
    }
    return true;
}

bool OriginRegistry::allows(std::string_view url) const {
    auto origin = ProxyTarget::originOf(url);
    std::lock_guard lock(mutex_);
    return origin && origins_.contains(*origin);
}

std::optional<RelayContext> OriginRegistry::contextOf(std::string_view url) const {
    auto origin = ProxyTarget::originOf(url);
    if (!origin) {
        return std::nullopt;
    }
    std::lock_guard lock(mutex_);
    auto found = origins_.find(*origin);
    if (found == origins_.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::vector<AddressPolicy::Exception> OriginRegistry::literalExceptions() const {
    std::lock_guard lock(mutex_);
    return exceptions_;
}

void OriginRegistry::clear() {
    std::lock_guard lock(mutex_);
    origins_.clear();
    exceptions_.clear();
}

} // namespace orbelle::streaming
