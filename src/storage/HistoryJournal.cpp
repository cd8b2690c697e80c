#include "storage/HistoryJournal.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "platform/FileSystem.h"
#include "support/Json.h"

namespace parlendo {
namespace {

constexpr std::string_view kAddKey = "add";
constexpr std::string_view kRemoveKey = "delete";
constexpr std::string_view kUpdateKey = "update";
// A member of an added clip's object: the clip's upload is queued with it. Readers that do not
// know it take the clip as it is.
constexpr std::string_view kUploadMember = "upload";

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
    if (kind == Kind::add && upload) {
        out.pop_back();  // the clip object's closing brace
        out += ",\"";
        out += kUploadMember;
        out += "\":true}";
    }
    out += "}\n";
    return out;
}

std::optional<HistoryChange> HistoryChange::fromLine(std::string_view line, Date now) {
    // Garbage is told apart before the parser is asked, which throws for each line it refuses.
    if (!line.starts_with('{') || !line.ends_with('}')) return std::nullopt;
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
        const auto upload = payload.find(kUploadMember);
        return HistoryChange{.kind = key == kAddKey ? Kind::add : Kind::update,
                             .entry = TranscriptionEntry::fromJson(payload, now),
                             .upload = key == kAddKey && upload != payload.end() && upload->is_boolean() &&
                                       upload->get<bool>()};
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

void HistoryJournal::append(std::string_view line, Date now) const {
    try {
        fs::appendToFile(file_, line);
    } catch (const std::system_error& error) {
        if (error.code().value() != ENXIO || !fs::moveAside(file_, now)) throw;
        fs::appendToFile(file_, line);
    }
}

HistoryJournal::Contents HistoryJournal::read(Date now) const {
    Contents contents;
    fs::OpenedFile opened = fs::openRegularFile(file_, O_RDWR);
    // Read-only, it can still be read; a cut line then stays, and the next append ends it first.
    if (opened.status == fs::OpenStatus::failed) opened = fs::openRegularFile(file_, O_RDONLY);
    if (opened.status == fs::OpenStatus::notRegular) {
        contents.keptAside = fs::moveAside(file_, now);
        return contents;
    }
    if (opened.status != fs::OpenStatus::opened) return contents;
    fs::LineReader reader(opened.fd.get(), kMaxLineBytes);
    std::string readable;  // the lines that decode, should the journal be rewritten without the others
    bool unreadable = false;
    std::optional<std::uint64_t> cutAt;
    for (fs::LineReader::Line line = reader.next(); line.kind != fs::LineReader::Kind::end; line = reader.next()) {
        if (line.kind == fs::LineReader::Kind::failed) return contents;
        if (line.kind == fs::LineReader::Kind::torn) {
            cutAt = line.offset;
            break;
        }
        std::optional<HistoryChange> change;
        if (line.kind == fs::LineReader::Kind::line) change = HistoryChange::fromLine(line.text, now);
        if (!change) {
            unreadable |= !line.text.empty() || line.kind == fs::LineReader::Kind::overlong;
            continue;
        }
        readable.append(line.text);
        readable.push_back('\n');
        contents.changes.push_back(std::move(*change));
    }
    if (unreadable) {
        // Kept for a person or a later version to read; the journal goes on with what decodes.
        contents.keptAside = fs::keepCopyAside(file_, now);
        if (contents.keptAside) {
            try {
                fs::writeAtomically(file_, readable);
            } catch (const std::exception&) {
                // The journal stays as it was, its copy aside too; the next read skips the same lines.
            }
        }
    } else if (cutAt) {
        [[maybe_unused]] const int cut = ::ftruncate(opened.fd.get(), static_cast<off_t>(*cutAt));
    }
    return contents;
}

void HistoryJournal::sync() const noexcept {
    fs::syncFile(file_);
}

void HistoryJournal::remove() const noexcept {
    std::error_code error;
    std::filesystem::remove(file_, error);
}

}  // namespace parlendo
