#include "platform/linux/PlistUserDefaults.h"

#include <cstdio>
#include <stdexcept>

#include <fmt/format.h>

#include "platform/FileSystem.h"
#include "platform/linux/Plist.h"

namespace parlendo {

std::filesystem::path defaultsDomainFile(const std::filesystem::path& folder, std::string_view domain) {
    // The name becomes a file name: nothing that could leave the folder or hide the file.
    if (domain.empty() || domain.front() == '.' || domain.find('/') != std::string_view::npos ||
        domain.find('\0') != std::string_view::npos) {
        throw std::invalid_argument(fmt::format("not a defaults domain name: \"{}\"", domain));
    }
    return folder / (std::string(domain) + ".plist");
}

PlistUserDefaults::PlistUserDefaults(std::filesystem::path file, const Clock& clock)
    : file_(std::move(file)) {
    fs::removeStaleTemporaries(file_);
    load(clock);
    if (loadProblem_) fmt::print(stderr, "parlendo: {}\n", *loadProblem_);
}

void PlistUserDefaults::load(const Clock& clock) {
    std::error_code error;
    if (std::filesystem::status(file_, error).type() == std::filesystem::file_type::not_found) return;
    const auto text = fs::readFile(file_);
    if (!text) {
        // Not readable now (its mode, a failing disk) is not damaged: it may read again later, so
        // it stays as it is and nothing is written over it.
        persistent_ = false;
        loadProblem_ = fmt::format(
            "defaults file {} cannot be read; running on defaults, and changes stay in memory",
            file_.string());
        return;
    }
    if (auto root = plist::parse(*text)) {
        if (const auto* dict = root->getIf<PropertyDictionary>()) {
            values_ = *dict;
            return;
        }
    }
    if (const auto aside = fs::moveAside(file_, clock.now())) {
        loadProblem_ = fmt::format("defaults file {} is damaged; moved it to {}", file_.string(), aside->string());
    } else {
        persistent_ = false;
        loadProblem_ = fmt::format("defaults file {} is damaged and could not be moved aside; changes stay in memory",
                                   file_.string());
    }
}

std::optional<PropertyValue> PlistUserDefaults::object(std::string_view key) const {
    const std::lock_guard lock(mutex_);
    const auto it = values_.find(std::string(key));
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

void PlistUserDefaults::set(std::string_view key, PropertyValue value) {
    // Kept as the file will give it back, so that reading it now and after a restart agree.
    PropertyValue stored = plist::storable(value);
    const std::lock_guard lock(mutex_);
    values_.insert_or_assign(std::string(key), std::move(stored));
    persistLocked();
}

void PlistUserDefaults::remove(std::string_view key) {
    const std::lock_guard lock(mutex_);
    if (values_.erase(std::string(key)) == 0) return;
    persistLocked();
}

PropertyDictionary PlistUserDefaults::dictionaryRepresentation() const {
    const std::lock_guard lock(mutex_);
    return values_;
}

bool PlistUserDefaults::synchronize() {
    std::lock_guard lock(mutex_);
    if (unsaved_) persistLocked();
    return !unsaved_;
}

void PlistUserDefaults::persistLocked() {
    unsaved_ = true;
    if (!persistent_) return;
    try {
        if (file_.has_parent_path()) fs::createPrivateDirectories(file_.parent_path());
        fs::writeAtomically(file_, plist::toXml(PropertyValue(values_)));
        unsaved_ = false;
    } catch (const std::exception& e) {
        // Setting a default cannot fail for its caller; the change stays in memory and the next
        // write saves it with the rest.
        fmt::print(stderr, "parlendo: cannot save defaults: {}\n", e.what());
    }
}

}  // namespace parlendo
