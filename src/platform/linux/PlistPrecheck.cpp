#include "platform/linux/PlistPrecheck.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

namespace parlendo::plist {
namespace {

constexpr std::string_view kBinaryMagic = "bplist00";
constexpr std::size_t kTrailerSize = 32;

bool xmlNestingWithinLimit(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    for (std::size_t open = text.find('<'); open != std::string_view::npos; open = text.find('<', open + 1)) {
        const bool closing = open + 1 < text.size() && text[open + 1] == '/';
        const std::string_view rest = text.substr(open + (closing ? 2 : 1));
        std::size_t nameLength = 0;
        if (rest.starts_with("array")) nameLength = 5;
        if (rest.starts_with("dict")) nameLength = 4;
        if (nameLength == 0 || nameLength == rest.size()) continue;
        const char after = rest[nameLength];
        if (after != '>' && after != '/' && after != ' ' && after != '\t' && after != '\n' && after != '\r')
            continue;
        if (closing) {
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
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i)
        value = (value << 8) | static_cast<unsigned char>(data[offset + i]);
    return value;
}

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

    struct Container {
        // The objects it refers to; a dictionary's keys come first, then its values.
        std::vector<std::size_t> refs;
        bool dictionary = false;
    };

    // The objects an array, set or dictionary refers to; none for other objects and for
    // containers that do not fit before the offset table.
    Container container(std::size_t object) const {
        std::size_t position = 0;
        std::uint64_t entries = 0;
        const unsigned type = header(object, position, entries);
        if (type != 0xA && type != 0xC && type != 0xD) return {};
        const std::uint64_t refs = type == 0xD ? entries * 2 : entries;
        if (entries > table_ || refs > (table_ - position) / refSize_) return {};
        Container found;
        found.dictionary = type == 0xD;
        found.refs.reserve(static_cast<std::size_t>(refs));
        for (std::uint64_t i = 0; i < refs; ++i, position += refSize_) {
            const std::uint64_t ref = bigEndian(data_, position, refSize_);
            if (ref < count_) found.refs.push_back(static_cast<std::size_t>(ref));
        }
        return found;
    }

    // Whether the object is UTF-16 text holding U+0000. An object's text is read only the first
    // time its offset is asked about, and at most scanBudget bytes in all (then it answers yes).
    bool utf16HoldsNul(std::size_t object, std::size_t& scanBudget) {
        std::size_t position = 0;
        std::uint64_t units = 0;
        if (header(object, position, units) != 0x6 || !scanned_.insert(offsetOf(object)).second) return false;
        // Text running past the offset table is refused by libplist.
        if (units > (table_ - position) / 2) return false;
        const std::size_t bytes = static_cast<std::size_t>(units) * 2;
        if (bytes > scanBudget) return true;
        scanBudget -= bytes;
        for (std::size_t i = position; i < position + bytes; i += 2) {
            if (data_[i] == '\0' && data_[i + 1] == '\0') return true;
        }
        return false;
    }

  private:
    explicit BinaryObjects(std::string_view data) : data_(data) {}

    // The object's type (its marker's high four bits) and its count of entries, with position
    // set to where its contents start; type 0 for an object that does not fit before the table.
    unsigned header(std::size_t object, std::size_t& position, std::uint64_t& entries) const {
        const std::uint64_t offset = offsetOf(object);
        if (offset >= table_) return 0;
        position = static_cast<std::size_t>(offset);
        const auto marker = static_cast<unsigned char>(data_[position++]);
        entries = marker & 0xF;
        if (entries == 0xF) {  // the count follows as an integer object
            if (position >= table_) return 0;
            const auto intMarker = static_cast<unsigned char>(data_[position++]);
            const std::size_t size = std::size_t{1} << (intMarker & 0xF);
            if ((intMarker >> 4) != 0x1 || size > 8 || position + size > table_) return 0;
            entries = bigEndian(data_, position, size);
            position += size;
        }
        return marker >> 4;
    }

    std::uint64_t offsetOf(std::size_t object) const {
        return bigEndian(data_, static_cast<std::size_t>(table_) + object * offsetSize_, offsetSize_);
    }

    std::string_view data_;
    std::size_t offsetSize_ = 0;
    std::size_t refSize_ = 0;
    std::size_t count_ = 0;
    std::uint64_t top_ = 0;
    std::uint64_t table_ = 0;
    // Offsets of the objects whose text utf16HoldsNul has read.
    std::unordered_set<std::uint64_t> scanned_;
};

// Walks the objects from the top one depth first with a stack of its own, keeping for every
// object already walked its depth and the number of values libplist builds for it, so that shared
// objects are walked once.
bool binaryPassesPrecheck(std::string_view data, const PrecheckLimits& limits) {
    std::optional<BinaryObjects> objects = BinaryObjects::read(data);
    if (!objects) return true;
    struct Walked {
        std::size_t depth = 0;  // levels below and including it
        std::size_t values = 0;
    };
    constexpr std::size_t kOnPath = static_cast<std::size_t>(-1);
    std::vector<Walked> walked(objects->count());  // depth 0: not walked yet
    // Each reference read stands for at least one value libplist builds, so this bounds the walk.
    std::size_t refsLeft = limits.maxBinaryValues;
    // Honest lists hold each text once; this bounds reading crafted ones that overlap.
    std::size_t scanBudget = data.size();
    struct Frame {
        std::size_t object;
        BinaryObjects::Container contents;
        std::size_t next = 0;
        std::size_t deepest = 0;
        std::size_t values = 1;
    };
    std::vector<Frame> path;
    // Starts walking an object; false when that breaks a limit.
    const auto enter = [&](std::size_t object) {
        BinaryObjects::Container contents = objects->container(object);
        if (contents.refs.size() > refsLeft) return false;
        refsLeft -= contents.refs.size();
        if (contents.dictionary) {
            const std::size_t keys = contents.refs.size() / 2;
            for (std::size_t i = 0; i < keys; ++i) {
                if (objects->utf16HoldsNul(contents.refs[i], scanBudget)) return false;
            }
        }
        walked[object].depth = kOnPath;
        path.push_back({object, std::move(contents)});
        return true;
    };
    // Adds a walked child to the frame on top; false when that breaks a limit.
    const auto add = [&](const Walked& child) {
        Frame& frame = path.back();
        if (path.size() + child.depth > limits.maxDepth) return false;
        frame.deepest = std::max(frame.deepest, child.depth);
        frame.values += child.values;
        return frame.values <= limits.maxBinaryValues;
    };
    if (!enter(objects->top())) return false;
    while (!path.empty()) {
        Frame& frame = path.back();
        if (frame.next == frame.contents.refs.size()) {
            const Walked finished{frame.deepest + 1, frame.values};
            walked[frame.object] = finished;
            path.pop_back();
            if (!path.empty() && !add(finished)) return false;
            continue;
        }
        const std::size_t child = frame.contents.refs[frame.next++];
        if (walked[child].depth == kOnPath) return false;
        if (walked[child].depth != 0) {
            if (!add(walked[child])) return false;
            continue;
        }
        if (path.size() + 1 > limits.maxDepth || !enter(child)) return false;
    }
    return true;
}

}  // namespace

bool passesPrecheck(std::string_view text, const PrecheckLimits& limits) {
    if (text.starts_with(kBinaryMagic)) return binaryPassesPrecheck(text, limits);
    return xmlNestingWithinLimit(text, limits.maxDepth);
}

}  // namespace parlendo::plist
