#pragma once

#include "sdk/cpp/base/Any.h"

#include <cassert>
#include <cstdint>
#include <map>
#include <string>
#include <typeinfo>
#include <vector>

namespace tideplay {

// STREAM: a plain stream connection. DATAGRAM: a stream connection that also
// asks the peer for an associated datagram transport.
enum InetType : int32_t { STREAM = 0, DATAGRAM = 1 };

// Stored by the defaults and read by nobody.
enum InetVersion : int32_t { INET_VERSION_DEFAULT = 0 };

// Route kinds a connection may use: the device routes named "inet" and
// "cloud".
enum ConnectionType : int32_t { INET = 0, CLOUD = 1 };

// Named, typed settings of one connection request. Each entry owns its
// value; copies copy every value. InetType, InetVersion and the route order
// are keyed by their type, so a set holds at most one of each.
// Not thread-safe: a set belongs to one caller.
class ConnectionOptions {
public:
    using RouteOrder = std::vector<ConnectionType>;

    static constexpr char kBuffered[] = "isBuffered";
    static constexpr char kDirectAppConnection[] = "isDirectAppConnection";
    static constexpr char kConnectionTimeout[] = "connectionTimeout";
    static constexpr char kReceiveTimeout[] = "receiveTimeout";
    static constexpr char kSendTimeout[] = "sendTimeout";
    static constexpr char kAccessToken[] = "accessToken";

    template <typename T>
    void put(const std::string& name, const T& value) {
        assert(!name.empty());
        options_[name] = value;
    }

    // Throws std::out_of_range for an absent name and bad_any_cast for a
    // value of another type.
    template <typename T>
    T get(const std::string& name) const {
        assert(!name.empty());
        return tidelink::base::any_cast<T>(options_.at(name));
    }

    bool hasOption(const std::string& name) const {
        assert(!name.empty());
        return options_.find(name) != options_.end();
    }

    // Copies every value of the other set over this one.
    void add(const ConnectionOptions& other);

    // Stores what the map names: "ACCESSS_TOKEN", "CONNECT_TIMEOUT",
    // "READ_TIMEOUT", "WRITE_TIMEOUT", "BUFFERED", "HIGH_BANDWIDTH",
    // "DATA_CHANNEL", "ROUTE_ORDER"; other keys are ignored. Adds or replaces,
    // never removes. A time-out without a leading number throws
    // "Failed to parse as integer: <value>", keeping what was stored before.
    void fromStringMap(const std::map<std::string, std::string>& values);

    void setInetType(InetType type) { put(typeKey<InetType>(), type); }
    InetType getInetType() const { return get<InetType>(typeKey<InetType>()); }
    bool hasInetType() const { return hasOption(typeKey<InetType>()); }

    void setInetVersion(InetVersion version) { put(typeKey<InetVersion>(), version); }

    void setRouteOrder(const RouteOrder& order) { put(typeKey<RouteOrder>(), order); }
    RouteOrder getRouteOrder() const { return get<RouteOrder>(typeKey<RouteOrder>()); }

    void setBuffered(bool buffered) { put(kBuffered, buffered); }
    bool isBuffered() const { return get<bool>(kBuffered); }

    void setDirectAppConnection(bool direct) { put(kDirectAppConnection, direct); }
    bool isDirectAppConnection() const { return hasOption(kDirectAppConnection) && get<bool>(kDirectAppConnection); }

    void setConnectionTimeout(int32_t milliseconds) { put(kConnectionTimeout, milliseconds); }
    int32_t getConnectionTimeout() const { return get<int32_t>(kConnectionTimeout); }
    bool hasConnectionTimeout() const { return hasOption(kConnectionTimeout); }

    void setReceiveTimeout(int32_t milliseconds) { put(kReceiveTimeout, milliseconds); }
    int32_t getReceiveTimeout() const { return get<int32_t>(kReceiveTimeout); }
    bool hasReceiveTimeout() const { return hasOption(kReceiveTimeout); }

    void setSendTimeout(int32_t milliseconds) { put(kSendTimeout, milliseconds); }
    int32_t getSendTimeout() const { return get<int32_t>(kSendTimeout); }
    bool hasSendTimeout() const { return hasOption(kSendTimeout); }

    void setAccessToken(const std::string& token) { put(kAccessToken, token); }

private:
    template <typename T>
    static std::string typeKey() {
        return typeid(T).name();
    }

    std::map<std::string, tidelink::base::Any> options_;
};

// STREAM, InetVersion 0, route order [INET, CLOUD], buffered; no time-out,
// no direct connection, no access token.
ConnectionOptions defaultConnectionOptions();

// "inet" and "cloud" in any case, split at single spaces; anything else is
// dropped. Duplicates stay.
ConnectionOptions::RouteOrder parseRouteOrder(const std::string& text);

} // namespace tideplay
