/*
 * Implements Endpoint by probing its Any content for each concrete kind in turn (local, inet,
 * cloud inet, then TComm) and forwarding to the kind that matches. Most methods refuse empty
 * content up front. A held type outside these four ends in InternalException.
 */
#include "sdk/cpp/core/Endpoint.h"

#include "sdk/cpp/base/Exception.h"
#include "sdk/thrift/core/TidelinkConstants.h"

using tidelink::base::InternalException;
using tidelink::base::any_cast;
using tidelink::base::Any;

namespace tidelink::service {

namespace {

// The pointer form of any_cast yields null on a type mismatch instead of throwing, which makes the
// chains of checks below possible.
template <typename T>
const T* held(const Any& content) {
    return any_cast<T>(&content);
}

void requireNotEmpty(const Any& content) {
    if (content.empty()) {
        throw InternalException("Endpoint object empty");
    }
}

} // namespace

std::string Endpoint::str() const {
    requireNotEmpty(content);
    if (const auto* local = held<LocalEndpoint>(content)) {
        return local->str();
    }
    if (const auto* inet = held<InetEndpoint>(content)) {
        return inet->str();
    }
    if (const auto* cloud = held<CloudInetEndpoint>(content)) {
        return cloud->str();
    }
    if (const auto* tcomm = held<TCommEndpoint>(content)) {
        return tcomm->str();
    }
    // Reached when content holds some type other than the four endpoint kinds.
    throw InternalException("Endpoint object str: unknown internal type");
}

std::string Endpoint::raw_str() const {
    requireNotEmpty(content);
    if (const auto* local = held<LocalEndpoint>(content)) {
        return local->raw_str();
    }
    if (const auto* inet = held<InetEndpoint>(content)) {
        return inet->raw_str();
    }
    if (const auto* cloud = held<CloudInetEndpoint>(content)) {
        return cloud->raw_str();
    }
    if (const auto* tcomm = held<TCommEndpoint>(content)) {
        return tcomm->raw_str();
    }
    throw InternalException("Endpoint object raw_str: unknown internal type");
}

InetEndpoint Endpoint::getInetEndpoint() const {
    requireNotEmpty(content);
    return any_cast<InetEndpoint>(content);
}

LocalEndpoint Endpoint::getLocalEndpoint() const {
    requireNotEmpty(content);
    return any_cast<LocalEndpoint>(content);
}

bool Endpoint::equals(const Endpoint& other) const {
    // Comparing the held types first guarantees that the second held() below is non-null for the
    // same kind.
    if (content.type() != other.content.type()) {
        return false;
    }
    if (const auto* local = held<LocalEndpoint>(content)) {
        return *local == *held<LocalEndpoint>(other.content);
    }
    if (const auto* inet = held<InetEndpoint>(content)) {
        return *inet == *held<InetEndpoint>(other.content);
    }
    if (const auto* cloud = held<CloudInetEndpoint>(content)) {
        return *cloud == *held<CloudInetEndpoint>(other.content);
    }
    if (held<TCommEndpoint>(content)) {
        throw TCommUnsupportedException("TComm not supported on this platform");
    }
    // Two empty endpoints have the same type, match no branch and end here.
    throw InternalException("Endpoint object equals: unknown internal type");
}

// There is no requireNotEmpty here: empty content simply matches no kind.
bool Endpoint::holdsInetEndpoint() const noexcept {
    return held<InetEndpoint>(content) != nullptr;
}

bool Endpoint::holdsLocalEndpoint() const noexcept {
    return held<LocalEndpoint>(content) != nullptr;
}

std::string Endpoint::getChannel() const {
    requireNotEmpty(content);
    const TidelinkConstants& constants = TidelinkConstants::get();
    if (held<LocalEndpoint>(content)) {
        return constants.channelUnx;
    }
    // Cloud inet endpoints report the inet channel, while TComm reports the cloud channel.
    if (held<InetEndpoint>(content) || held<CloudInetEndpoint>(content)) {
        return constants.channelInet;
    }
    if (held<TCommEndpoint>(content)) {
        return constants.channelCloud;
    }
    throw InternalException("Endpoint: unknown internal type");
}

} // namespace tidelink::service
