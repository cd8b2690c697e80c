#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <thread>

#include "platform/UserDefaults.h"
#include "support/Clock.h"

namespace parlendo {

// The file of a defaults domain in the defaults folder: "<domain>.plist", where the domain is the
// bundle identifier for the standard domain or a suite name such as "group.com.tessaro.parlendo".
// Throws std::invalid_argument for a name that is not a plain file name.
std::filesystem::path defaultsDomainFile(const std::filesystem::path& folder, std::string_view domain);

// One defaults domain kept in an XML property-list file (see platform/linux/Plist.h for what the
// format holds). The file is read once, when the object is made; open each file through one
// object only. Every set and remove rewrites the file atomically, before it returns or, for a domain
// saved on a writer thread, from memory on a thread of the object's own: a change then costs no
// disk work, the changes made while a save is under way are saved together by the next one, and
// synchronize() and the destructor wait for the saves still to be made. The folder is created
// (0700) when missing.
//
// A file that is read and found damaged is moved aside as "<name>.corrupt-<time>" and the domain
// starts empty. A file that cannot be read (its mode, an I/O error), or a damaged one that cannot
// be moved aside, is left in place and never written over: the domain starts empty and stays in
// memory only. Either is told once on the console and kept in loadProblem(). The temporary files
// of saves that were interrupted are removed when the object is made. A failed write leaves the
// change in memory and is retried at the next one, or by synchronize(); on the writer thread also
// after kRetryDelay and when the object is destroyed.
class PlistUserDefaults final : public UserDefaults {
  public:
    enum class Saving { beforeReturning, onWriterThread };
    static constexpr std::chrono::seconds kRetryDelay{5};

    PlistUserDefaults(std::filesystem::path file, const Clock& clock,
                      Saving saving = Saving::beforeReturning);
    ~PlistUserDefaults() override;

    const std::filesystem::path& file() const { return file_; }
    // What went wrong with the file when the object was made, as told on the console; nothing when
    // it read well or did not exist.
    const std::optional<std::string>& loadProblem() const { return loadProblem_; }

    std::optional<PropertyValue> object(std::string_view key) const override;
    void set(std::string_view key, PropertyValue value) override;
    void remove(std::string_view key) override;
    PropertyDictionary dictionaryRepresentation() const override;
    bool synchronize() override;

  private:
    void load(const Clock& clock);
    // After a change: saves it now or hands it to the writer thread.
    void changedLocked();
    void persistLocked();
    // Writes the values to the file; false (told on the console) when that failed.
    bool writeFile(const PropertyDictionary& values) const;
    void runWriter();

    const std::filesystem::path file_;
    const Saving saving_;
    // A leaf lock, held across this domain's own file I/O (its serialisation) and nothing else;
    // the writer thread saves without it, from a copy.
    mutable std::mutex mutex_;
    PropertyDictionary values_;
    bool persistent_ = true;
    // A change is in memory only: the last write failed, or the file is not ours to write, or
    // the writer thread has not saved it yet.
    bool unsaved_ = false;
    std::optional<std::string> loadProblem_;

    // The writer thread's state, under mutex_.
    bool dirty_ = false;    // values_ holds a change the writer has not taken yet
    bool writing_ = false;  // the writer is saving a copy
    bool stopping_ = false;
    std::condition_variable changed_;
    std::thread writer_;  // saving on the writer thread to a file of ours: started with the object
};

}  // namespace parlendo
