/*
 * Validates an untrusted binary property list in stages before any parser sees it: size and header
 * first, then the 32-byte trailer, the offset table, then each object's marker and extent, and
 * finally an iterative walk from the top object. readOffsets and readObject fill offsets_,
 * containers_ and isContainer_, which child and walk rely on, so run must call the stages in this
 * order. The first failing check ends the scan, and its message is the result; no message means
 * the bytes may be parsed.
 */
#include "bookmarks/BinaryPlistScan.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace orbelle::bookmarks {
namespace {

constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kTrailerSize = 32;

// Reads size bytes, most significant first. For example, bytes 0x01 0x02 with size 2 give 0x0102 =
// 258; size is at most 8.
std::uint64_t readBigEndian(const unsigned char* at, unsigned size) {
    std::uint64_t value = 0;
    for (unsigned index = 0; index < size; ++index)
        value = (value << 8) | at[index];
    return value;
}

std::string text(std::uint64_t value) { return std::to_string(value); }

// Where an object's children are: `count` references from `refs` on; a
// dictionary has its keys first, then as many values.
struct Container {
    std::uint64_t refs = 0;
    std::uint64_t count = 0;
    bool dictionary = false;
};

class Scanner {
public:
    Scanner(std::string_view bytes, const ArchiveLimits& limits)
        : data_(reinterpret_cast<const unsigned char*>(bytes.data())), size_(bytes.size()), limits_(limits) {}

    std::optional<std::string> run() {
        if (size_ > limits_.maxBytes)
            return "larger than " + text(limits_.maxBytes) + " bytes";
        if (size_ < kHeaderSize || std::memcmp(data_, "bplist00", kHeaderSize) != 0)
            return std::string("not a binary property list");
        // The smallest acceptable file is 41 bytes: the header, at least one object byte, and the
        // trailer.
        if (size_ < kHeaderSize + 1 + kTrailerSize)
            return std::string("truncated");
        if (auto error = readTrailer())
            return error;
        if (auto error = readOffsets())
            return error;
        for (std::uint64_t index = 0; index < count_; ++index)
            if (auto error = readObject(index))
                return error;
        return walk();
    }

private:
    std::optional<std::string> readTrailer() {
        // Trailer layout: bytes 6 and 7 hold the widths of offsets and references, 8..15 the
        // object count, 16..23 the top object's index, and 24..31 the offset table's position.
        const unsigned char* trailer = data_ + size_ - kTrailerSize;
        offsetSize_ = trailer[6];
        refSize_ = trailer[7];
        count_ = readBigEndian(trailer + 8, 8);
        top_ = readBigEndian(trailer + 16, 8);
        tableOffset_ = readBigEndian(trailer + 24, 8);
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8)
            return std::string("bad integer sizes in the trailer");
        if (count_ == 0)
            return std::string("no objects");
        if (count_ > limits_.maxObjects)
            return "more than " + text(limits_.maxObjects) + " objects";
        if (top_ >= count_)
            return std::string("top object out of range");
        const std::uint64_t tableEnd = size_ - kTrailerSize;
        // count_ is at most maxObjects and offsetSize_ at most 8, so count_ * offsetSize_ cannot
        // overflow. The right side is a subtraction for the same reason. A table offset of at
        // least 9 leaves room for one object byte.
        if (tableOffset_ < kHeaderSize + 1 || tableOffset_ > tableEnd ||
            count_ * offsetSize_ > tableEnd - tableOffset_)
            return std::string("offset table out of range");
        return std::nullopt;
    }

    std::optional<std::string> readOffsets() {
        offsets_.resize(count_);
        for (std::uint64_t index = 0; index < count_; ++index) {
            const std::uint64_t offset = readBigEndian(data_ + tableOffset_ + index * offsetSize_, offsetSize_);
            // Every object must start between the header and the table. This is what lets
            // readObject read data_[offsets_[i]] without further checks.
            if (offset < kHeaderSize || offset >= tableOffset_)
                return "object " + text(index) + " out of range";
            offsets_[index] = offset;
        }
        containers_.assign(count_, Container{});
        isContainer_.assign(count_, false);
        return std::nullopt;
    }

    // The length after a marker whose low nibble is 0xF is an integer object.
    std::optional<std::string> readLength(std::uint64_t index, std::uint64_t& at, std::uint64_t& length) {
        // If the low nibble is below 15, it is the length itself. Otherwise an integer object
        // follows: 0x1n with n at most 3, then 1 << n bytes. For example, 0x5F 0x11 0x01 0x00
        // gives width 2 and length 256.
        const unsigned char marker = data_[at];
        ++at;
        if ((marker & 0x0F) != 0x0F) {
            length = marker & 0x0F;
            return std::nullopt;
        }
        // The at >= tableOffset_ test comes first, so the byte after the marker is only read when
        // it lies inside the object area.
        if (at >= tableOffset_ || (data_[at] & 0xF0) != 0x10 || (data_[at] & 0x0F) > 3)
            return "bad length of object " + text(index);
        const unsigned width = 1u << (data_[at] & 0x0F);
        ++at;
        if (width > tableOffset_ - at)
            return "object " + text(index) + " runs past the object table";
        length = readBigEndian(data_ + at, width);
        at += width;
        return std::nullopt;
    }

    std::optional<std::string> need(std::uint64_t index, std::uint64_t at, std::uint64_t bytes) const {
        // Comparing against tableOffset_ - at instead of computing at + bytes avoids wrapping on a
        // huge length.
        if (at > tableOffset_ || bytes > tableOffset_ - at)
            return "object " + text(index) + " runs past the object table";
        return std::nullopt;
    }

    std::optional<std::string> readObject(std::uint64_t index) {
        std::uint64_t at = offsets_[index];
        const unsigned char marker = data_[at];
        const unsigned low = marker & 0x0F;
        // Only these kinds are accepted: booleans 0x08 and 0x09, integers of 1 to 16 bytes, reals
        // of 4 or 8 bytes, the 8-byte date 0x33, data, ASCII and UTF-16 strings, UIDs of 1, 2, 4
        // or 8 bytes, arrays and dictionaries. Any other marker, including null and sets, falls
        // through to the refusal below.
        switch (marker >> 4) {
        case 0x0:
            if (marker == 0x08 || marker == 0x09)
                return std::nullopt;
            break;
        case 0x1:
            if (low <= 4)
                return need(index, at + 1, std::uint64_t{1} << low);
            break;
        case 0x2:
            if (low == 2 || low == 3)
                return need(index, at + 1, std::uint64_t{1} << low);
            break;
        case 0x3:
            if (marker == 0x33)
                return need(index, at + 1, 8);
            break;
        case 0x4:
        case 0x5:
        case 0x6: {
            std::uint64_t length = 0;
            if (auto error = readLength(index, at, length))
                return error;
            if ((marker >> 4) == 0x6) {
                // A UTF-16 length counts two-byte units. Bounding it by half the table offset
                // before doubling keeps length * 2 from overflowing.
                if (length > tableOffset_ / 2)
                    return "object " + text(index) + " runs past the object table";
                length *= 2;
            }
            return need(index, at, length);
        }
        case 0x8:
            if (low == 0 || low == 1 || low == 3 || low == 7)
                return need(index, at + 1, low + 1);
            break;
        case 0xA:
        case 0xD: {
            std::uint64_t length = 0;
            if (auto error = readLength(index, at, length))
                return error;
            const bool dictionary = (marker >> 4) == 0xD;
            const std::uint64_t refs = dictionary ? 2 * length : length;
            // length > tableOffset_ rules out an overflowing 2 * length. std::min keeps the
            // subtraction from wrapping when the length bytes end at the table. Once this passes,
            // every reference lies before the table.
            if (length > tableOffset_ || refs > (tableOffset_ - std::min(at, tableOffset_)) / refSize_)
                return "object " + text(index) + " runs past the object table";
            for (std::uint64_t ref = 0; ref < refs; ++ref) {
                const std::uint64_t target = readBigEndian(data_ + at + ref * refSize_, refSize_);
                if (target >= count_)
                    return "reference out of range in object " + text(index);
                // A dictionary lists its length keys first, then as many values. Only the keys are
                // checked, by the kind nibble of the referenced object's marker; that byte is in
                // range because target < count_.
                if (dictionary && ref < length) {
                    const unsigned kind = data_[offsets_[target]] >> 4;
                    if (kind != 0x5 && kind != 0x6)
                        return "a key of object " + text(index) + " is not a string";
                }
            }
            containers_[index] = Container{at, refs, dictionary};
            isContainer_[index] = true;
            return std::nullopt;
        }
        default:
            break;
        }
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02x", marker);
        return std::string("object kind ") + hex + " of object " + text(index) + " is not allowed";
    }

    std::uint64_t child(const Container& container, std::uint64_t position) const {
        // Safe without checks: readObject already confirmed that every reference of a container
        // lies before the table and names an existing object.
        return readBigEndian(data_ + container.refs + position * refSize_, refSize_);
    }

    // Depth first, with an explicit stack: the height and expanded size of
    // every container once, a cycle as soon as it closes.
    std::optional<std::string> walk() {
        // A top object that is not a container has no children, so there is nothing to walk.
        if (!isContainer_[top_])
            return std::nullopt;
        // kOpen marks containers on the current path, so reaching one again is a cycle. kDone
        // marks containers whose node counts are final; their counts are reused, so each
        // container's children are scanned only once.
        enum : unsigned char { kNew, kOpen, kDone };
        std::vector<unsigned char> state(count_, kNew);
        // A container counts 1 plus the nodes of every child, counted once per reference. For
        // example, an array referencing the same array of three strings twice counts 1 + 4 + 4 =
        // 9.
        std::vector<std::uint64_t> nodes(count_, 1);
        struct Frame {
            std::uint64_t object;
            std::uint64_t next = 0;
            std::uint64_t nodes = 1;
        };
        std::vector<Frame> stack;
        // open never lets the stack grow past maxDepth, so after this reserve push_back never
        // reallocates, and the frame reference taken in the loop stays valid.
        stack.reserve(limits_.maxDepth + 1);
        auto open = [&](std::uint64_t object) -> std::optional<std::string> {
            // The top object is depth 1. With maxDepth 16, sixteen nested containers pass and a
            // seventeenth is refused.
            if (stack.size() >= limits_.maxDepth)
                return "containers nested deeper than " + text(limits_.maxDepth);
            state[object] = kOpen;
            stack.push_back({object});
            return std::nullopt;
        };
        if (auto error = open(top_))
            return error;
        while (!stack.empty()) {
            Frame& frame = stack.back();
            const Container& container = containers_[frame.object];
            if (frame.next < container.count) {
                const std::uint64_t target = child(container, frame.next++);
                if (!isContainer_[target]) {
                    frame.nodes += 1;
                } else if (state[target] == kOpen) {
                    return "object " + text(target) + " contains itself";
                } else if (state[target] == kDone) {
                    frame.nodes += nodes[target];
                } else if (auto error = open(target)) {
                    return error;
                }
            } else {
                const std::uint64_t object = frame.object;
                nodes[object] = frame.nodes;
                state[object] = kDone;
                stack.pop_back();
                // A container's full count is checked when it closes, before it is added to its
                // parent.
                if (nodes[object] > limits_.maxNodes)
                    return "expands to more than " + text(limits_.maxNodes) + " nodes";
                if (!stack.empty())
                    stack.back().nodes += nodes[object];
            }
            // The running count is checked after every step, so an oversized expansion stops early
            // and no partial sum grows large enough to overflow.
            if (!stack.empty() && stack.back().nodes > limits_.maxNodes)
                return "expands to more than " + text(limits_.maxNodes) + " nodes";
        }
        return std::nullopt;
    }

    // data_ points into the caller's bytes and limits_ refers to the caller's limits; the Scanner
    // only lives for the duration of check.
    const unsigned char* data_;
    std::uint64_t size_;
    const ArchiveLimits& limits_;
    unsigned offsetSize_ = 0;
    unsigned refSize_ = 0;
    std::uint64_t count_ = 0;
    std::uint64_t top_ = 0;
    std::uint64_t tableOffset_ = 0;
    std::vector<std::uint64_t> offsets_;
    std::vector<Container> containers_;
    std::vector<bool> isContainer_;
};

} // namespace

std::optional<std::string> BinaryPlistScan::check(std::string_view bytes, const ArchiveLimits& limits) {
    // The temporary Scanner lasts for the whole expression, so run can use the borrowed bytes and
    // limits.
    return Scanner(bytes, limits).run();
}

} // namespace orbelle::bookmarks
