// JSON text to a tree.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "support/Json.h"

namespace parlendo::json {
namespace {

// Deeper documents are refused: nlohmann copies and compares trees recursively, so a hostile reply
// of a million "[" would exhaust the stack later.
constexpr std::size_t kMaxDepth = 512;
// Larger objects are refused: far above anything this program reads, and it bounds the work a
// hostile reply of many distinct keys can cause.
constexpr std::size_t kMaxMembers = 100'000;
// An object this large finds its earlier members through a hash index instead of one by one.
constexpr std::size_t kIndexedMembers = 16;

using Members = Json::object_t;

// Hashes and compares positions in an object's members by their keys, and keys given as text.
struct KeyHash {
    using is_transparent = void;
    const Members* members;
    std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
    std::size_t operator()(std::size_t i) const { return (*this)(members->begin()[i].first); }
};
struct KeyEqual {
    using is_transparent = void;
    const Members* members;
    std::string_view key(std::string_view key) const { return key; }
    std::string_view key(std::size_t i) const { return members->begin()[i].first; }
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
        return key(a) == key(b);
    }
};
using KeyIndex = std::unordered_set<std::size_t, KeyHash, KeyEqual>;

// Builds the tree from the events of nlohmann's parser. The library's own builder looks up every
// key among the object's members one by one to keep the first place of a repeated key, which
// makes an object of many distinct keys parse in quadratic time; this one does the same through a
// hash index once an object grows. Repeated keys keep their first place and their last value, as
// with the library. Nesting deeper than kMaxDepth or an object of more than kMaxMembers members
// stops the parse.
class TreeBuilder final : public nlohmann::json_sax<Json> {
  public:
    bool null() override { return add(Json()); }
    bool boolean(bool value) override { return add(value); }
    bool number_integer(number_integer_t value) override { return add(value); }
    bool number_unsigned(number_unsigned_t value) override { return add(value); }
    bool number_float(number_float_t value, const string_t&) override { return add(value); }
    bool string(string_t& value) override { return add(std::move(value)); }
    bool binary(binary_t& value) override { return add(Json::binary(std::move(value))); }
    bool start_object(std::size_t) override { return open(Json::object()); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_array() override { return close(); }

    bool key(string_t& key) override {
        Container& object = open_.back();
        Members& members = object.value->get_ref<Members&>();
        if (const std::optional<std::size_t> found = find(object, key)) {
            member_ = &members.begin()[*found].second;
            return true;
        }
        if (members.size() == kMaxMembers) {
            refused_ = "Too many members in one dictionary.";
            return false;
        }
        members.emplace_back(std::move(key), nullptr);
        if (object.index) {
            object.index->insert(members.size() - 1);
        } else if (members.size() == kIndexedMembers) {
            object.index = std::make_unique<KeyIndex>(0, KeyHash{&members}, KeyEqual{&members});
            for (std::size_t i = 0; i < members.size(); ++i) object.index->insert(i);
        }
        member_ = &members.back().second;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
        error_ = error.what();
        return false;
    }

    Json& root() { return root_; }
    // Why the parse stopped: a limit above, or the library's error.
    const std::string& failure() const { return refused_ ? *refused_ : error_; }

  private:
    struct Container {
        Json* value;
        std::unique_ptr<KeyIndex> index;  // objects of kIndexedMembers or more only
    };

    static std::optional<std::size_t> find(const Container& object, std::string_view key) {
        if (object.index) {
            const auto found = object.index->find(key);
            if (found == object.index->end()) return std::nullopt;
            return *found;
        }
        const Members& members = object.value->get_ref<const Members&>();
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (members.begin()[i].first == key) return i;
        }
        return std::nullopt;
    }

    bool add(Json&& value) {
        place(std::move(value));
        return true;
    }

    // Puts the value where the text has it and returns where it now lives. Containers being
    // filled never grow their parent, so the places kept in open_ stay valid.
    Json* place(Json&& value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Json& parent = *open_.back().value;
        if (parent.is_array()) {
            auto& items = parent.get_ref<Json::array_t&>();
            items.push_back(std::move(value));
            return &items.back();
        }
        *member_ = std::move(value);
        return member_;
    }

    bool open(Json&& container) {
        if (open_.size() == kMaxDepth) {
            refused_ = "Too many nested arrays or dictionaries.";
            return false;
        }
        open_.push_back({place(std::move(container)), nullptr});
        return true;
    }

    bool close() {
        open_.pop_back();
        return true;
    }

    Json root_;
    std::vector<Container> open_;
    Json* member_ = nullptr;  // where the value of the key just read goes
    std::optional<std::string> refused_;
    std::string error_;
};

}  // namespace

Json parse(std::string_view text) {
    TreeBuilder builder;
    if (Json::sax_parse(text, &builder)) return std::move(builder.root());
    // Every failure of the library is a decoding failure here, so that no caller has to know its
    // exception types: a syntax error, but also a number outside the double range ("1e999" is its
    // out_of_range error).
    throw DecodingError(fmt::format("The data couldn’t be read because it isn’t in the correct format. ({})",
                                    builder.failure()));
}

}  // namespace parlendo::json
