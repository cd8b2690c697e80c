/*
 * Converts the downloaded account to and from its stored JSON, leaving each nested record to its
 * own toJson and fromJson. There are two ways to write: toJson builds a whole tree, while
 * encodeStored appends text piece by piece and can swap the settings and shorten the history. Both
 * write the same five keys, which fromJson reads by name, so a key added to one has to be added to
 * the other.
 */
#include "storage/AccountBootstrapSnapshot.h"

#include <algorithm>

#include "storage/StoredJson.h"

namespace parlendo {
namespace {

// A null pointer from optionalArray means there is no list and gives an empty vector. An exception
// from one element leaves the function, so no partial list is returned.
template <typename Record>
std::vector<Record> optionalList(const json::Json& object, std::string_view key) {
    std::vector<Record> records;
    if (const json::Json* array = stored::optionalArray(object, key)) {
        records.reserve(array->size());
        for (const json::Json& element : *array) records.push_back(Record::fromJson(element));
    }
    return records;
}

template <typename Record>
json::Json list(const std::vector<Record>& records) {
    json::Json array = json::Json::array();
    for (const Record& record : records) array.push_back(record.toJson());
    return array;
}

}  // namespace

json::Json AccountBootstrapSnapshot::toJson() const {
    json::Json object = json::Json::object();
    object["userId"] = userId;
    object["settings"] = settings.toJson();
    object["customWords"] = list(customWords);
    object["history"] = list(history);
    object["refreshedAt"] = stored::date(refreshedAt);
    return object;
}

std::optional<std::string> AccountBootstrapSnapshot::encodeStored(
    const AccountSettingsSnapshot& storedSettings, std::size_t historyLimit) const {
    std::string out = "{";
    // Writes the comma, the name and the colon. Text longer than the opening brace means a member
    // came before, so the first key gets no comma.
    const auto key = [&](std::string_view name) {
        if (out.size() > 1) out += ',';
        const bool written = json::appendString(out, name);
        out += ':';
        return written;
    };
    // The && chain stops at the first part that fails. The brackets below are still appended then,
    // but the broken text is never returned.
    bool encoded = key("userId") && json::appendEncoded(out, userId) && key("settings") &&
                   json::appendEncoded(out, storedSettings.toJson()) && key("customWords") &&
                   json::appendEncoded(out, list(customWords)) && key("history");
    out += '[';
    // Entries are kept from the front: with 500 entries and a limit of 200, the first 200 are
    // written, and a limit of 0 gives an empty array.
    const std::size_t count = std::min(history.size(), historyLimit);
    for (std::size_t i = 0; encoded && i < count; ++i) {
        if (i > 0) out += ',';
        // Each entry's tree lives only for this step, so memory holds one entry's tree at a time
        // beside the growing text.
        encoded = json::appendEncoded(out, history[i].toJson());
    }
    out += ']';
    encoded = encoded && key("refreshedAt") && json::appendEncoded(out, stored::date(refreshedAt));
    out += '}';
    if (!encoded) return std::nullopt;
    return out;
}

AccountBootstrapSnapshot AccountBootstrapSnapshot::fromJson(const json::Json& value) {
    stored::requireObject(value, "AccountBootstrapSnapshot");
    // Members are initialised in the order written, so a missing "userId" throws before the
    // settings or lists are read.
    return AccountBootstrapSnapshot{
        .userId = json::requireString(value, "userId"),
        .settings = AccountSettingsSnapshot::fromJson(json::member(value, "settings")),
        .customWords = optionalList<AccountCustomWordSnapshot>(value, "customWords"),
        .history = optionalList<AccountHistoryEntrySnapshot>(value, "history"),
        .refreshedAt = stored::optionalDate(value, "refreshedAt").value_or(Date::distantPast()),
    };
}

}  // namespace parlendo
