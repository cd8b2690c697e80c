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

PlistUserDefaults::PlistUserDefaults(std::filesystem::path file, const Clock& clock, Saving saving)
    : file_(std::move(file)), saving_(saving) {
    fs::removeStaleTemporaries(file_);
    load(clock);
    if (loadProblem_) fmt::print(stderr, "parlendo: {}\n", *loadProblem_);
    // Made now rather than at the first change: making a thread waits for any library being
    // loaded meanwhile, and the first change comes as the program starts, on its main thread.
    if (saving_ == Saving::onWriterThread && persistent_) writer_ = std::thread([this] { runWriter(); });
}

PlistUserDefaults::~PlistUserDefaults() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    // The writer saves what is still to be saved before it ends, a change whose save failed
    // included.
    if (writer_.joinable()) writer_.join();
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
    changedLocked();
}

void PlistUserDefaults::remove(std::string_view key) {
    const std::lock_guard lock(mutex_);
    if (values_.erase(std::string(key)) == 0) return;
    changedLocked();
}

PropertyDictionary PlistUserDefaults::dictionaryRepresentation() const {
    const std::lock_guard lock(mutex_);
    return values_;
}

bool PlistUserDefaults::synchronize() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !dirty_ && !writing_; });
    if (unsaved_) persistLocked();
    return !unsaved_;
}

void PlistUserDefaults::changedLocked() {
    if (saving_ == Saving::beforeReturning || !persistent_) {
        persistLocked();
        return;
    }
    unsaved_ = true;
    dirty_ = true;
    changed_.notify_all();
}

void PlistUserDefaults::persistLocked() {
    unsaved_ = true;
    if (persistent_) unsaved_ = !writeFile(values_);
}

bool PlistUserDefaults::writeFile(const PropertyDictionary& values) const {
    try {
        if (file_.has_parent_path()) fs::createPrivateDirectories(file_.parent_path());
        plist::writeXml(values, [&](std::string_view xml) { fs::writeAtomically(file_, xml); });
        return true;
    } catch (const std::exception& e) {
        // Setting a default cannot fail for its caller; the change stays in memory and the next
        // write saves it with the rest.
        // Told without fmt, which throws when the console cannot take it: on the writer thread
        // that would end the program.
        std::fprintf(stderr, "parlendo: cannot save defaults: %s\n", e.what());
        return false;
    }
}

void PlistUserDefaults::runWriter() {
    std::unique_lock lock(mutex_);
    bool triedAtEnd = false;
    while (true) {
        const auto due = [this] { return dirty_ || stopping_; };
        // A change whose save failed is tried again after a while, and once more at the end.
        if (!unsaved_) {
            changed_.wait(lock, due);
        } else if (!stopping_) {
            changed_.wait_for(lock, kRetryDelay, due);
        }
        if ((!dirty_ && !unsaved_) || triedAtEnd) return;
        triedAtEnd = stopping_;
        const PropertyDictionary values = values_;
        dirty_ = false;
        writing_ = true;
        lock.unlock();
        const bool saved = writeFile(values);
        lock.lock();
        writing_ = false;
        // A change made meanwhile is still to be saved, whether or not this save went through.
        if (saved && !dirty_) unsaved_ = false;
        changed_.notify_all();
    }
}

}  // namespace parlendo
