/*
 * Converts between PropertyValue trees and property-list text by way of libplist's node trees.
 * Writing goes through toNode, which cleans texts and clamps dates as it builds nodes, and then
 * through writeXml. Reading goes through the precheck, libplist's parser and fromNode, which
 * copies everything out before the nodes are freed. The storable function joins toNode and
 * fromNode without making text, so a value meets the same limits as one that was written and read.
 */
#include "platform/linux/Plist.h"
#include "platform/linux/PlistPrecheck.h"

#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>

#include "support/Utf8.h"

namespace parlendo::plist {
namespace {

// Freeing a node frees everything below it, so only a root is held by a Node; an item added to an
// array or dictionary belongs to that container.
struct NodeDeleter {
    void operator()(void* node) const { plist_free(node); }
};
using Node = std::unique_ptr<void, NodeDeleter>;

// Nesting deeper than this is not something this program writes; refusing it keeps a crafted file
// from exhausting the stack.
constexpr int kMaxDepth = 256;
// What a text may hold for libplist to be given it (see PlistPrecheck.h): far above anything this
// program writes.
constexpr PrecheckLimits kPrecheckLimits{.maxDepth = 512, .maxBinaryValues = std::size_t{1} << 16};

// Copies the text one UTF-8 sequence at a time. An invalid byte is replaced alone and the scan
// resumes at the next byte, so 41 FF 42 becomes A, U+FFFD, B, while 41 01 42 becomes AB. The
// result holds no U+0000, so callers can pass it on as a C string without cutting it short.
std::string cleanText(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    const char* p = s.data();
    const char* const end = p + s.size();
    while (p < end) {
        const std::size_t n = utf8::sequenceLength(p, end);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++p;
            continue;
        }
        const auto c = static_cast<unsigned char>(*p);
        if (n > 1 || c >= 0x20 || c == '\t' || c == '\n' || c == '\r') out.append(p, n);
        p += n;
    }
    return out;
}

// Rounds towards the past, so -0.5 becomes -1. NaN has to be replaced before the clamp, which
// would let it through to an integer conversion that is undefined for it.
plist_t dateNode(Date date) {
    double seconds = std::floor(date.secondsSinceReference);
    if (std::isnan(seconds)) seconds = 0.0;
    seconds = std::clamp(seconds, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                         static_cast<double>(std::numeric_limits<std::int32_t>::max()));
    return plist_new_date(static_cast<std::int32_t>(seconds), 0);
}

plist_t toNode(const PropertyValue& value);

plist_t dictionaryNode(const PropertyDictionary& values) {
    plist_t dict = plist_new_dict();
    // Keys that differ only in characters cleanText changes become one key here, and the
    // dictionary then keeps a single item for them.
    for (const auto& [key, item] : values) plist_dict_set_item(dict, cleanText(key).c_str(), toNode(item));
    return dict;
}

plist_t toNode(const PropertyValue& value) {
    struct Visitor {
        plist_t operator()(bool v) const { return plist_new_bool(v ? 1 : 0); }
        // Negative values travel as their 64-bit pattern; the writer prints them signed.
        plist_t operator()(std::int64_t v) const { return plist_new_uint(static_cast<std::uint64_t>(v)); }
        plist_t operator()(double v) const { return plist_new_real(v); }
        plist_t operator()(const std::string& v) const { return plist_new_string(cleanText(v).c_str()); }
        plist_t operator()(const Bytes& v) const {
            return plist_new_data(v.empty() ? "" : reinterpret_cast<const char*>(v.data()), v.size());
        }
        plist_t operator()(Date v) const { return dateNode(v); }
        plist_t operator()(const PropertyArray& v) const {
            plist_t array = plist_new_array();
            for (const auto& item : v) plist_array_append_item(array, toNode(item));
            return array;
        }
        plist_t operator()(const PropertyDictionary& v) const { return dictionaryNode(v); }
    };
    return std::visit(Visitor{}, value.variant());
}

std::optional<PropertyValue> fromNode(plist_t node, int depth);

// Items that cannot be represented are skipped, not replaced by a placeholder, so later ones move
// up: three elements with an unreadable second one give an array of two.
std::optional<PropertyValue> fromArray(plist_t node, int depth) {
    PropertyArray array;
    const std::uint32_t size = plist_array_get_size(node);
    array.reserve(size);
    for (std::uint32_t i = 0; i < size; ++i) {
        if (auto item = fromNode(plist_array_get_item(node, i), depth + 1)) array.push_back(std::move(*item));
    }
    return std::optional<PropertyValue>(std::in_place, std::move(array));
}

std::optional<PropertyValue> fromDict(plist_t node, int depth) {
    PropertyDictionary dict;
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(node, &iter);
    // The iterator and each key are allocated by libplist with malloc and belong to the caller,
    // hence the owners that call free; the items still belong to the dictionary.
    const std::unique_ptr<void, decltype(&std::free)> iterOwner(iter, &std::free);
    for (;;) {
        char* key = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(node, iter, &key, &item);
        const std::unique_ptr<char, decltype(&std::free)> keyOwner(key, &std::free);
        // A null item marks the end of the dictionary.
        if (!item) break;
        if (auto value = fromNode(item, depth + 1)) dict.insert_or_assign(key ? key : "", std::move(*value));
    }
    return std::optional<PropertyValue>(std::in_place, std::move(dict));
}

std::optional<PropertyValue> fromNode(plist_t node, int depth) {
    // The root has depth 0, so an item at depth 256 is still read and one at 257 is not. Such an
    // item is left out of its container and the rest of the tree is kept.
    if (!node || depth > kMaxDepth) return std::nullopt;
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            std::uint8_t v = 0;
            plist_get_bool_val(node, &v);
            return PropertyValue(v != 0);
        }
        case PLIST_UINT: {
            std::uint64_t v = 0;
            plist_get_uint_val(node, &v);
            // Undoes the conversion in toNode: a stored pattern of 64 one bits comes back as -1.
            return PropertyValue(static_cast<std::int64_t>(v));
        }
        case PLIST_REAL: {
            double v = 0.0;
            plist_get_real_val(node, &v);
            return PropertyValue(v);
        }
        case PLIST_STRING: {
            std::uint64_t length = 0;
            // The pointer refers to memory inside the node, so the text is copied, by length and
            // not up to a terminator.
            const char* p = plist_get_string_ptr(node, &length);
            return PropertyValue(std::string(p ? p : "", p ? length : 0));
        }
        case PLIST_DATA: {
            std::uint64_t length = 0;
            const auto* p = reinterpret_cast<const std::uint8_t*>(plist_get_data_ptr(node, &length));
            return PropertyValue(p ? Bytes(p, p + length) : Bytes{});
        }
        case PLIST_DATE: {
            std::int32_t seconds = 0;
            std::int32_t microseconds = 0;
            plist_get_date_val(node, &seconds, &microseconds);
            // Both parts are added up: 5 s and 250000 microseconds give 5.25.
            return PropertyValue(Date{seconds + microseconds / 1e6});
        }
        case PLIST_ARRAY:
            return fromArray(node, depth);
        case PLIST_DICT:
            return fromDict(node, depth);
        default:
            return std::nullopt;
    }
}

void writeXml(const Node& node, const std::function<void(std::string_view)>& write) {
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(node.get(), &xml, &length);
    const std::unique_ptr<char, decltype(&plist_to_xml_free)> owner(xml, &plist_to_xml_free);
    // The view is valid only during this call, since owner frees the text on return. When libplist
    // makes no text, write is still called once, with an empty view.
    write(xml ? std::string_view(xml, length) : std::string_view());
}

}  // namespace

std::string toXml(const PropertyValue& root) {
    std::string text;
    writeXml(Node(toNode(root)), [&](std::string_view xml) { text = xml; });
    return text;
}

void writeXml(const PropertyDictionary& root, const std::function<void(std::string_view)>& write) {
    writeXml(Node(dictionaryNode(root)), write);
}

std::optional<PropertyValue> parse(std::string_view text) {
    // The parser takes a 32-bit length, so a longer text would be cut by the cast below.
    if (text.empty() || text.size() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    // This has to come before plist_from_memory, because the limits guard the parser itself and
    // not just the walk over its result.
    if (!passesPrecheck(text, kPrecheckLimits)) return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(text.data(), static_cast<std::uint32_t>(text.size()), &root);
    // Frees the tree after fromNode has copied it. When the parser refuses the text, root stays
    // null and fromNode returns nothing.
    const Node owner(root);
    return fromNode(root, 0);
}

PropertyValue storable(const PropertyValue& value) {
    const Node node(toNode(value));
    // Every kind toNode makes reads back.
    return *fromNode(node.get(), 0);
}

}  // namespace parlendo::plist
