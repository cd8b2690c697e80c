/*
 * Measures how deeply a property list nests without recursion and without building its values.
 * Text that starts with the binary magic is read through BinaryObjects, which checks the trailer
 * and then lists the references of one object at a time for a depth-first walk. Other text is
 * scanned for array and dict tags with a simple counter. Both ways stop at the first chain found
 * to exceed the limit, and let through what they cannot make sense of.
 */
#include "platform/linux/PlistNesting.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace parlendo::plist {
namespace {

constexpr std::string_view kBinaryMagic = "bplist00";
constexpr std::size_t kTrailerSize = 32;

// Opening tags raise the depth and closing tags lower it, without checking that their names match.
// With a limit of 1, an array tag followed by a dict tag gives depth 2 and fails.
bool xmlNestingWithinLimit(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    for (std::size_t open = text.find('<'); open != std::string_view::npos; open = text.find('<', open + 1)) {
        const bool closing = open + 1 < text.size() && text[open + 1] == '/';
        const std::string_view rest = text.substr(open + (closing ? 2 : 1));
        std::size_t nameLength = 0;
        if (rest.starts_with("array")) nameLength = 5;
        if (rest.starts_with("dict")) nameLength = 4;
        // A name that ends the text has no character after it to test below.
        if (nameLength == 0 || nameLength == rest.size()) continue;
        const char after = rest[nameLength];
        // The name must end here, so that a longer name such as "dictionary" is not counted as
        // "dict".
        if (after != '>' && after != '/' && after != ' ' && after != '\t' && after != '\n' && after != '\r')
            continue;
        if (closing) {
            // A stray closing tag must not take the unsigned depth below zero, where it would wrap
            // to a huge number.
            if (depth > 0) --depth;
            continue;
        }
        const std::size_t end = rest.find('>');
        if (end == std::string_view::npos) return true;
        if (rest[end - 1] == '/') continue;  // an empty <array/>
        if (++depth > limit) return false;
    }
    return true;
}

// The big-endian unsigned number of size bytes at offset.
std::uint64_t bigEndian(std::string_view data, std::size_t offset, std::size_t size) {
    // The bytes 01 02 give 258. Callers make sure that the range lies inside data and that size is
    // at most 8, or the high bytes would be shifted out.
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i)
        value = (value << 8) | static_cast<unsigned char>(data[offset + i]);
    return value;
}

// Keeps a view of the data, which must outlive it. After a successful read, the offset table entry
// of any object below count lies inside the data.
class BinaryObjects {
  public:
    // Nothing when the trailer or the offset table does not fit the data.
    static std::optional<BinaryObjects> read(std::string_view data) {
        if (data.size() < kBinaryMagic.size() + kTrailerSize) return std::nullopt;
        BinaryObjects objects(data);
        const std::size_t trailer = data.size() - kTrailerSize;
        objects.offsetSize_ = static_cast<unsigned char>(data[trailer + 6]);
        objects.refSize_ = static_cast<unsigned char>(data[trailer + 7]);
        const std::uint64_t count = bigEndian(data, trailer + 8, 8);
        objects.top_ = bigEndian(data, trailer + 16, 8);
        objects.table_ = bigEndian(data, trailer + 24, 8);
        // The order matters: the sizes are checked before the division and the table's position
        // before the subtraction. Dividing avoids the overflow a multiplication could have: with
        // the table at 8, the trailer at 20 and 2-byte offsets, at most 6 objects fit.
        if (objects.offsetSize_ < 1 || objects.offsetSize_ > 8 || objects.refSize_ < 1 ||
            objects.refSize_ > 8 || count == 0 || objects.top_ >= count || objects.table_ > trailer ||
            count > (trailer - objects.table_) / objects.offsetSize_) {
            return std::nullopt;
        }
        objects.count_ = static_cast<std::size_t>(count);
        return objects;
    }

    std::size_t count() const { return count_; }
    std::size_t top() const { return static_cast<std::size_t>(top_); }

    // The objects an array, set or dictionary refers to (keys included); none for other objects
    // and for containers that do not fit before the offset table.
    std::vector<std::size_t> children(std::size_t object) const {
        const std::uint64_t offset =
            bigEndian(data_, static_cast<std::size_t>(table_) + object * offsetSize_, offsetSize_);
        if (offset >= table_) return {};
        std::size_t position = static_cast<std::size_t>(offset);
        const auto marker = static_cast<unsigned char>(data_[position++]);
        const unsigned type = marker >> 4;
        if (type != 0xA && type != 0xC && type != 0xD) return {};
        std::uint64_t entries = marker & 0xF;
        if (entries == 0xF) {  // the count follows as an integer object
            if (position >= table_) return {};
            const auto intMarker = static_cast<unsigned char>(data_[position++]);
            // The low four bits are a power of two, so 0x11 announces a 2-byte count. An array
            // starting AF 11 01 00 has 256 entries.
            const std::size_t size = std::size_t{1} << (intMarker & 0xF);
            if ((intMarker >> 4) != 0x1 || size > 8 || position + size > table_) return {};
            entries = bigEndian(data_, position, size);
            position += size;
        }
        const std::uint64_t refs = type == 0xD ? entries * 2 : entries;
        // A dictionary has a key and a value reference per entry, so marker D2 means 4 references.
        // Testing entries first rejects huge counts whose doubling would wrap round to a small
        // refs.
        if (entries > table_ || refs > (table_ - position) / refSize_) return {};
        std::vector<std::size_t> found;
        found.reserve(static_cast<std::size_t>(refs));
        for (std::uint64_t i = 0; i < refs; ++i, position += refSize_) {
            const std::uint64_t ref = bigEndian(data_, position, refSize_);
            // Dropping references past the last object lets the walk use the others as indexes
            // unchecked.
            if (ref < count_) found.push_back(static_cast<std::size_t>(ref));
        }
        return found;
    }

  private:
    explicit BinaryObjects(std::string_view data) : data_(data) {}

    std::string_view data_;
    std::size_t offsetSize_ = 0;
    std::size_t refSize_ = 0;
    std::size_t count_ = 0;
    std::uint64_t top_ = 0;
    std::uint64_t table_ = 0;
};

// Walks the objects from the top one depth first with a stack of its own, keeping the depth of
// every object already walked so that shared objects are walked once.
bool binaryNestingWithinLimit(std::string_view data, std::size_t limit) {
    const std::optional<BinaryObjects> objects = BinaryObjects::read(data);
    if (!objects) return true;
    // A finished object has a depth of at least 1, which leaves 0 free to mean not yet walked.
    constexpr std::size_t kUnvisited = 0;
    constexpr std::size_t kOnPath = static_cast<std::size_t>(-1);
    std::vector<std::size_t> depth(objects->count(), kUnvisited);  // levels below and including it
    struct Frame {
        std::size_t object;
        std::vector<std::size_t> children;
        std::size_t next = 0;
        std::size_t deepest = 0;
    };
    std::vector<Frame> path;
    path.push_back({objects->top(), objects->children(objects->top())});
    depth[objects->top()] = kOnPath;
    while (!path.empty()) {
        // This reference must not be used after the pop_back or push_back below, which end or may
        // move the frame.
        Frame& frame = path.back();
        if (frame.next == frame.children.size()) {
            // An object without children finishes with 1, and an array holding only such objects
            // with 2.
            depth[frame.object] = frame.deepest + 1;
            const std::size_t finished = depth[frame.object];
            path.pop_back();
            if (!path.empty() && finished > path.back().deepest) path.back().deepest = finished;
            continue;
        }
        const std::size_t child = frame.children[frame.next++];
        // The child is one of its own ancestors, so the walk would never end.
        if (depth[child] == kOnPath) return false;
        if (depth[child] != kUnvisited) {
            // The path runs from the top object to this frame, so adding the child's known depth
            // gives the whole chain: 3 on the path and a child of depth 4 make 7, too deep for a
            // limit of 6.
            if (path.size() + depth[child] > limit) return false;
            if (depth[child] > frame.deepest) frame.deepest = depth[child];
            continue;
        }
        if (path.size() + 1 > limit) return false;
        // Marked before its own children are looked at, so that a reference back to it is
        // recognised.
        depth[child] = kOnPath;
        path.push_back({child, objects->children(child)});
    }
    return true;
}

}  // namespace

bool nestingWithinLimit(std::string_view text, std::size_t limit) {
    if (text.starts_with(kBinaryMagic)) return binaryNestingWithinLimit(text, limit);
    return xmlNestingWithinLimit(text, limit);
}

}  // namespace parlendo::plist
