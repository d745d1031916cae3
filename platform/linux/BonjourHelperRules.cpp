/*
 * Implements the helper's Avahi-free decisions as free functions over a record cache keyed by
 * device uuid, plus one class that tracks browse sightings. An instance name is split on ':' into
 * id, device uuid, hash and counter, and needsResolution and decideRemoval compare such a
 * name-only record against the cache. chooseAddresses feeds judgeResolved, which turns a
 * resolution's addresses into a report decision. findStaleRecord and reconfirmRecordData give the
 * superseded record and the PTR bytes that name it. BrowseSightings keeps each name's (interface,
 * protocol) pairs so callers learn when a name appears, gains or regains a protocol, or vanishes,
 * and resolvesAgain turns that into whether to resolve.
 */
#include "platform/linux/BonjourHelperRules.h"

#include "sdk/cpp/base/sslUtil.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <stdexcept>

using tidelink::base::hashForLog;

namespace tideplay {

namespace {

constexpr char kSeparator = ':';
constexpr char kFriendlyNameKey[] = "n";
constexpr char kServiceType[] = "_zove-dozez._tcp";
constexpr char kReconfirmDomain[] = "_zove-dozez._tcp.local.";
constexpr size_t kMaxSubtype = 254;

// strtol's reading: leading white space, an optional sign, the leading digits.
int32_t readCounter(const std::string& piece) {
    const char* begin = piece.c_str();
    char* end = nullptr;
    // errno is cleared first so that an ERANGE can only come from this strtol call. Example: "12"
    // gives 12 and " 7x" gives 7, while "x" or "" throw because no digit was read.
    errno = 0;
    const long value = std::strtol(begin, &end, 10);
    if (end == begin || errno == ERANGE || value < std::numeric_limits<int32_t>::min() ||
        value > std::numeric_limits<int32_t>::max()) {
        throw std::invalid_argument("instance name without a counter: " + piece);
    }
    return static_cast<int32_t>(value);
}

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

MdnsRecord::MdnsRecord(const std::string& name) : mdnsServiceName(name) {
    // The first three ':'-separated parts are read in order; the fourth is the counter, read up to
    // the next ':' or the end, so anything after it is ignored. Example: "a:b:c:12:z" gives id a,
    // uuid b, hash c and sequence 12. "a:b:c" throws here, and "a:b:c:" throws in readCounter on
    // its empty piece.
    std::string* parts[] = {&serviceId, &deviceUuid, &serviceHash};
    std::string::size_type start = 0;
    for (std::string* part : parts) {
        const auto end = name.find(kSeparator, start);
        if (end == std::string::npos) {
            throw std::invalid_argument("instance name with fewer than four parts: " + name);
        }
        *part = name.substr(start, end - start);
        start = end + 1;
    }
    const auto end = name.find(kSeparator, start);
    sequenceNumber = readCounter(name.substr(start, end == std::string::npos ? std::string::npos : end - start));
}

MdnsRecord::MdnsRecord(const std::string& name, const std::string& ipv4, const std::string& ipv6, int32_t port_,
                       const TxtMap& txt)
    : MdnsRecord(name) {
    ipv4Address = ipv4;
    ipv6Address = ipv6;
    port = port_;
    txtRecordMap = txt;
}

std::string MdnsRecord::toString() const {
    std::string text = "[[MdnsServiceName :" + mdnsServiceName;
    text += " [Ipv4Address :" + hashForLog(ipv4Address);
    text += " [Ipv6Address :" + hashForLog(ipv6Address);
    text += " [Port :" + std::to_string(port) + "] ";
    text += " [ServiceId :" + serviceId;
    text += " [ServiceHash :" + serviceHash + "] ";
    text += " [DeviceUuid :" + deviceUuid;
    text += " [Sequence Number :" + std::to_string(sequenceNumber) + "] ";
    // Keys come in map order, and the friendly-name entry is skipped.
    text += " [TxtRecordMap :";
    for (const auto& [key, value] : txtRecordMap) {
        if (key != kFriendlyNameKey) {
            text += " [" + key + " :" + value;
        }
    }
    text += "]]";
    return text;
}

bool needsResolution(const MdnsRecordCache& cache, const MdnsRecord& lookup) {
    // Traced: an unknown uuid resolves; the same full name as the cached one answers from the
    // cache; a changed id, hash or counter resolves. When only the text after the counter differs,
    // it resolves only if the cached record never got an address.
    const auto found = cache.find(lookup.deviceUuid);
    if (found == cache.end()) {
        return true;
    }
    const MdnsRecord& cached = *found->second;
    if (cached.mdnsServiceName == lookup.mdnsServiceName) {
        return false;
    }
    if (cached.serviceId != lookup.serviceId || cached.serviceHash != lookup.serviceHash ||
        cached.sequenceNumber != lookup.sequenceNumber) {
        return true;
    }
    return cached.ipv4Address.empty() && cached.ipv6Address.empty();
}

RemovalAction decideRemoval(const MdnsRecordCache& cache, std::set<std::string>& resolving, const MdnsRecord& lookup) {
    // The erase is the test itself: a name still being resolved leaves the set here and nothing is
    // reported, whatever the cache holds.
    if (resolving.erase(lookup.mdnsServiceName) > 0) {
        return RemovalAction::SkipResolving;
    }
    const auto found = cache.find(lookup.deviceUuid);
    // The device's cached record carries another name, so this removal is of an older announcement
    // and the current one stays.
    if (found != cache.end() && found->second->mdnsServiceName != lookup.mdnsServiceName) {
        return RemovalAction::SkipNewerName;
    }
    return RemovalAction::Report;
}

ChosenAddresses chooseAddresses(const std::vector<ResolvedAddress>& addresses) {
    ChosenAddresses chosen;
    for (const ResolvedAddress& address : addresses) {
        if (!address.ipv6) {
            chosen.ipv4 = address.text;
            continue;
        }
        const std::string text = lowerCase(address.text);
        // Prefix test on the lower-cased text, so "FE80::..." is skipped too.
        if (text.rfind("fe80", 0) == 0) {
            continue;
        }
        chosen.ipv6 = text;
    }
    return chosen;
}

ResolvedAction judgeResolved(const ChosenAddresses& chosen, int32_t port, bool complete, const MdnsRecord* reported) {
    if (chosen.ipv4.empty()) {
        // No address at all gives NoUsableAddress only when the resolution ended and nothing was
        // reported under the name; otherwise it waits, and an earlier report stands.
        if (chosen.ipv6.empty()) {
            return complete && reported == nullptr ? ResolvedAction::NoUsableAddress : ResolvedAction::Wait;
        }
        if (!complete) {
            // Routes use the IPv4 address: an IPv6 one alone waits for the end.
            return ResolvedAction::Wait;
        }
    }
    // Only the IPv4 address and port are compared, so a change of the IPv6 address alone gives
    // Keep. A completed IPv6-only result reports when nothing was reported, and keeps when the
    // report had an empty IPv4 and the same port.
    if (reported == nullptr || reported->ipv4Address != chosen.ipv4 || reported->port != port) {
        return ResolvedAction::Report;
    }
    return ResolvedAction::Keep;
}

std::shared_ptr<const MdnsRecord> findStaleRecord(const MdnsRecordCache& cache, const MdnsRecord& fresh) {
    const auto found = cache.find(fresh.deviceUuid);
    if (found == cache.end()) {
        return nullptr;
    }
    // The same device with the same IPv4 address and port is not stale, even under another name.
    if (found->second->ipv4Address == fresh.ipv4Address && found->second->port == fresh.port) {
        return nullptr;
    }
    return found->second;
}

std::vector<uint8_t> reconfirmRecordData(const std::string& instanceName) {
    std::vector<uint8_t> data;
    auto addLabel = [&data](const std::string& label) {
        // A DNS label holds at most 63 bytes; instance names are at most 62.
        const size_t length = std::min<size_t>(label.size(), 63);
        // Length byte first, then the label's bytes.
        data.push_back(static_cast<uint8_t>(length));
        data.insert(data.end(), label.begin(), label.begin() + static_cast<std::ptrdiff_t>(length));
    };
    addLabel(instanceName);
    const std::string domain = kReconfirmDomain;
    std::string::size_type start = 0;
    // The domain's trailing dot leaves an empty last piece, whose zero-length label ends the name.
    // Example: instance "ab" gives 2, 'a', 'b', then the length-prefixed "_zove-dozez", "_tcp" and
    // "local", then 0.
    for (;;) {
        const auto end = domain.find('.', start);
        if (end == std::string::npos) {
            addLabel(domain.substr(start));
            break;
        }
        addLabel(domain.substr(start, end - start));
        start = end + 1;
    }
    return data;
}

std::string registrationKey(const std::string& instanceName) {
    // Without a ':', find gives npos and substr(0, npos) is the whole name.
    return instanceName.substr(0, instanceName.find(kSeparator));
}

std::string browseSubtype(const std::string& accountHint, const std::string& includeAllLocal) {
    // Only the exact text "yes" turns the sub-type off. Example: hint "abc" gives
    // "_abc._sub._zove-dozez._tcp"; a longer result is cut to kMaxSubtype bytes, which may cut
    // into a label.
    if (accountHint.empty() || includeAllLocal == "yes") {
        return std::string();
    }
    std::string subtype = "_" + accountHint + "._sub." + kServiceType;
    if (subtype.size() > kMaxSubtype) {
        subtype.resize(kMaxSubtype);
    }
    return subtype;
}

TxtMap txtFromEntries(const std::vector<std::string>& entries) {
    TxtMap txt;
    for (const std::string& entry : entries) {
        const auto equals = entry.find('=');
        // emplace never overwrites. Example: "a=1", "a=2", "=x", "b" give {a: "1"}.
        if (equals == std::string::npos || equals == 0) {
            continue;
        }
        std::string value = entry.substr(equals + 1);
        // Without a zero byte, find gives npos and the value stays whole.
        value = value.substr(0, value.find('\0'));
        txt.emplace(entry.substr(0, equals), value);
    }
    return txt;
}

std::vector<std::string> txtToEntries(const TxtMap& txt) {
    std::vector<std::string> entries;
    // std::map yields its keys sorted, so entries come out in key order, not in the order they
    // were read.
    for (const auto& [key, value] : txt) {
        if (!key.empty()) {
            entries.push_back(key + "=" + value);
        }
    }
    return entries;
}

bool resolvesAgain(SightingKind kind, bool resolutionRunning) {
    switch (kind) {
    case SightingKind::ProtocolBack:
        return true;
    case SightingKind::NewProtocol:
        return !resolutionRunning;
    case SightingKind::FirstOfName:
    case SightingKind::Again:
        return false;
    }
    // Reached only for a value outside the four enumerators.
    return false;
}

SightingKind BrowseSightings::sight(const std::string& name, int32_t interfaceIndex, int32_t protocol) {
    // operator[] creates the entry on a first sighting. The kind is judged on the state before
    // this event is added. Example: seen over IPv4 only, an IPv6 event is NewProtocol; once IPv6
    // is removed while IPv4 stays, its return is ProtocolBack; a repeat of a pair already present
    // is Again.
    Seen& seen = seen_[name];
    SightingKind kind = SightingKind::Again;
    if (seen.now.empty()) {
        kind = SightingKind::FirstOfName;
    } else if (seen.protocolsEver.count(protocol) == 0) {
        kind = SightingKind::NewProtocol;
    } else if (protocols(name).count(protocol) == 0) {
        kind = SightingKind::ProtocolBack;
    }
    // A set, so a repeated (interface, protocol) pair is stored once.
    seen.now.emplace(interfaceIndex, protocol);
    seen.protocolsEver.insert(protocol);
    return kind;
}

bool BrowseSightings::remove(const std::string& name, int32_t interfaceIndex, int32_t protocol) {
    const auto found = seen_.find(name);
    if (found == seen_.end()) {
        return false;
    }
    // Erasing a pair that was never seen changes nothing; the answer then depends only on whether
    // other pairs remain.
    found->second.now.erase({interfaceIndex, protocol});
    if (!found->second.now.empty()) {
        return false;
    }
    // Dropping the entry forgets protocolsEver too, so the next sighting of the name is
    // FirstOfName again.
    seen_.erase(found);
    return true;
}

std::set<int32_t> BrowseSightings::protocols(const std::string& name) const {
    std::set<int32_t> protocols;
    const auto found = seen_.find(name);
    if (found != seen_.end()) {
        // Several interfaces over one protocol collapse to one entry.
        for (const auto& sighting : found->second.now) {
            protocols.insert(sighting.second);
        }
    }
    return protocols;
}

} // namespace tideplay
