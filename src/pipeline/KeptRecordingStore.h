#pragma once

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pipeline/AudioCaptureService.h"
#include "support/Date.h"
#include "support/Uuid.h"

namespace parlendo {

class PipelineLog;

// A dictation whose transcription failed, kept so that it can be sent again.
struct KeptRecording {
    Uuid id;
    Date createdAt;
    std::string formatId;  // the output format the dictation was made with
    std::int64_t sampleCount = 0;
    std::string error;  // what the failure said
    // The clip a retry made of it while the history could not yet write it: once that clip is in
    // the history the recording is done with.
    std::optional<Uuid> entryId;
    // Not stored: false when its audio is damaged. It cannot be sent again, only discarded.
    bool readable = true;

    double durationSeconds() const { return static_cast<double>(sampleCount) / 16000.0; }
    bool operator==(const KeptRecording&) const = default;
};

// Failed dictations on disk: "<id>.wav" (16 kHz mono 16-bit PCM, the very bytes an upload sends)
// with "<id>.json" beside it describing it, in a private folder. The description is written last,
// so a recording without one was never finished and is not offered. The newest kKeep are kept;
// a recording longer than the capture's limit is cut there. Thread-safe.
class KeptRecordingStore {
  public:
    static constexpr std::size_t kKeep = 10;
    static constexpr std::int64_t kMaxSamples = AudioCaptureService::kMaxSamples;

    // folder: created (0700) at the first keep; absent means nothing can be kept.
    KeptRecordingStore(std::optional<std::filesystem::path> folder, PipelineLog& log);

    // Writes the recording (both files atomically and synced) and removes the oldest beyond
    // kKeep. Throws std::system_error when it cannot be written; nothing half-written is left.
    KeptRecording keep(const SampleStore& samples, const std::string& formatId, const std::string& error,
                       Date now);
    // The kept recordings, newest first. Unfinished ones, and ones whose description is damaged,
    // are skipped and logged; one whose audio is damaged is listed as not readable.
    std::vector<KeptRecording> list() const;
    std::optional<KeptRecording> find(const Uuid& id) const;
    // The recording's samples; throws DecodingError when its audio is missing or damaged, and
    // lists it as not readable from then on.
    CapturedSamples loadSamples(const KeptRecording& recording) const;
    // Writes down the clip a retry made of the recording (atomically); nothing when it is gone.
    void noteTranscribed(const Uuid& id, const Uuid& entryId);
    // Removes both files; nothing when they are gone already.
    void remove(const Uuid& id) noexcept;

  private:
    std::filesystem::path audioFile(const Uuid& id) const;
    std::filesystem::path descriptionFile(const Uuid& id) const;
    std::vector<KeptRecording> listLocked() const;
    void removeLocked(const Uuid& id) noexcept;
    void removeUnfinishedLocked() noexcept;

    const std::optional<std::filesystem::path> folder_;
    PipelineLog& log_;
    mutable std::mutex mutex_;  // one operation at a time, across its file I/O
    // Those whose whole audio failed to load, though their header looked right.
    mutable std::set<Uuid> unreadable_;
};

}  // namespace parlendo
