#include "storage/HistoryJournal.h"

#include <algorithm>

#include "platform/FileSystem.h"
#include "support/Json.h"

namespace parlendo {
namespace {

constexpr std::string_view kAddKey = "add";
constexpr std::string_view kRemoveKey = "delete";
constexpr std::string_view kUpdateKey = "update";

}  // namespace

void HistoryChange::applyTo(std::vector<TranscriptionEntry>& entries, std::size_t limit) const {
    const auto sameId = [this](const TranscriptionEntry& existing) { return existing.id == entry.id; };
    const auto found = std::find_if(entries.begin(), entries.end(), sameId);
    switch (kind) {
        case Kind::add:
            if (found != entries.end()) return;
            if (entries.size() >= limit) entries.resize(limit - 1);
            entries.insert(entries.begin(), entry);
            return;
        case Kind::remove:
            std::erase_if(entries, sameId);
            return;
        case Kind::update:
            if (found != entries.end()) *found = entry;
            return;
    }
}

std::optional<std::string> HistoryChange::line() const {
    std::string out = "{\"";
    if (kind == Kind::remove) {
        out += kRemoveKey;
        out += "\":\"" + entry.id.upper() + "\"}\n";
        return out;
    }
    out += kind == Kind::add ? kAddKey : kUpdateKey;
    out += "\":";
    if (!entry.appendJson(out)) return std::nullopt;
    out += "}\n";
    return out;
}

std::optional<HistoryChange> HistoryChange::fromLine(std::string_view line, Date now) {
    try {
        const json::Json value = json::parse(line);
        if (!value.is_object() || value.size() != 1) return std::nullopt;
        const std::string& key = value.begin().key();
        const json::Json& payload = value.begin().value();
        if (key == kRemoveKey) {
            const std::optional<Uuid> id =
                payload.is_string() ? Uuid::parse(payload.get<std::string>()) : std::nullopt;
            if (!id) return std::nullopt;
            return removal(*id);
        }
        // A clip without its own id would be a new clip at every read.
        if ((key != kAddKey && key != kUpdateKey) || !payload.is_object() || !payload.contains("id")) {
            return std::nullopt;
        }
        return HistoryChange{.kind = key == kAddKey ? Kind::add : Kind::update,
                             .entry = TranscriptionEntry::fromJson(payload, now)};
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

void HistoryJournal::append(std::string_view line) const {
    fs::appendToFile(file_, line);
}

std::vector<HistoryChange> HistoryJournal::read(Date now) const {
    std::vector<HistoryChange> changes;
    const std::optional<std::string> text = fs::readFile(file_);
    if (!text) return changes;
    std::string_view rest = *text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        // A last line without its newline was cut short.
        if (end == std::string_view::npos) break;
        if (std::optional<HistoryChange> change = HistoryChange::fromLine(rest.substr(0, end), now)) {
            changes.push_back(std::move(*change));
        }
        rest.remove_prefix(end + 1);
    }
    return changes;
}

void HistoryJournal::sync() const noexcept {
    fs::syncFile(file_);
}

void HistoryJournal::remove() const noexcept {
    std::error_code error;
    std::filesystem::remove(file_, error);
}

}  // namespace parlendo
