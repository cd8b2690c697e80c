/*
 * Keeps recordings on disk, each as a WAV file and a JSON description named after the same id, and
 * turns them back into samples. A keep writes the audio first and the description second, then
 * trims the oldest and clears leftovers; a removal goes in the opposite order, so a description
 * marks a finished recording. Listing checks descriptions, file sizes and headers only, while
 * loading reads the whole file and remembers the ids it could not read. One mutex guards the
 * folder and that set, and the methods ending in Locked expect it to be held.
 */
#include "pipeline/KeptRecordingStore.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <span>
#include <system_error>

#include "diagnostics/PipelineLog.h"
#include "platform/FileSystem.h"
#include "services/WavFile.h"
#include "support/Json.h"

namespace parlendo {
namespace {

constexpr std::int64_t kVersion = 1;
constexpr std::uint32_t kSampleRate = 16000;
constexpr const char* kAudioExtension = ".wav";
constexpr const char* kDescriptionExtension = ".json";

// Reads four bytes, lowest first: 80 3E 00 00 gives 128 + 62 * 256 = 16000. The step through
// uint8_t keeps bytes above 7F from being sign-extended. The caller must make sure that four bytes
// exist at the offset.
std::uint32_t uint32At(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + i])) << (8 * i);
    return value;
}

std::uint16_t uint16At(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                      (static_cast<std::uint8_t>(bytes[at + 1]) << 8));
}

// The float that encodes back to exactly this PCM value: the upload truncates toward zero, so the
// middle of the value's interval is safe from rounding either way.
float sampleOf(std::int16_t pcm) {
    // Truncation toward zero sends everything between -1 and 1 to 0, so the middle of that
    // interval is 0 itself and needs no half added.
    if (pcm == 0) return 0.0f;
    // The half points away from zero: 100 becomes 100.5 / 32767, which scales back to 100.5 and
    // truncates to 100, and -100 returns through -100.5 in the same way.
    const float half = pcm > 0 ? 0.5f : -0.5f;
    return (static_cast<float>(pcm) + half) / 32767.0f;
}

// Whether bytes begin with the header this store writes for count samples.
bool hasOwnWavHeader(const std::string& bytes, std::int64_t count) {
    // Two bytes per sample: 48000 samples take 96000 bytes.
    const std::size_t dataSize = static_cast<std::size_t>(count) * 2;
    // The length is tested first, and the chain stops there for a short string, so the fixed
    // offsets after it are not read past the end.
    return bytes.size() >= WavFile::kHeaderSize && bytes.compare(0, 4, "RIFF") == 0 &&
           bytes.compare(8, 8, "WAVEfmt ") == 0 && uint16At(bytes, 20) == 1 && uint16At(bytes, 22) == 1 &&
           uint32At(bytes, 24) == kSampleRate && uint16At(bytes, 34) == 16 &&
           bytes.compare(36, 4, "data") == 0 && uint32At(bytes, 40) == dataSize;
}

// Whether bytes are that header followed by count 16-bit samples.
bool isOwnWav(const std::string& bytes, std::int64_t count) {
    return bytes.size() == WavFile::kHeaderSize + static_cast<std::size_t>(count) * 2 &&
           hasOwnWavHeader(bytes, count);
}

// Whether the file begins with that header; read alone, so that a listing reads no audio.
bool fileHasOwnWavHeader(const std::filesystem::path& path, std::int64_t count) {
    std::ifstream file(path, std::ios::binary);
    std::string header(WavFile::kHeaderSize, '\0');
    // A missing file or one shorter than the header makes the read fail, which counts as no
    // header.
    return file.read(header.data(), static_cast<std::streamsize>(header.size())) &&
           hasOwnWavHeader(header, count);
}

json::Json describe(const KeptRecording& recording) {
    json::Json description{{"version", kVersion},
                           {"id", recording.id.upper()},
                           {"createdAt", recording.createdAt.secondsSinceReference},
                           {"formatId", recording.formatId},
                           {"sampleRate", kSampleRate},
                           {"sampleCount", recording.sampleCount},
                           {"error", recording.error}};
    // The key is left out while no entry is linked; recordingOf reads it as optional.
    if (recording.entryId) description["entryId"] = recording.entryId->upper();
    return description;
}

KeptRecording recordingOf(const json::Json& object) {
    // Another version or sample rate is refused before the remaining fields are read, since their
    // meaning is known for this format only.
    if (json::requireInt64(object, "version") != kVersion ||
        json::requireInt64(object, "sampleRate") != kSampleRate) {
        throw DecodingError("Unknown recording format");
    }
    // The readable flag is provisional here; listLocked sets it after looking at the audio.
    KeptRecording recording{
        .id = json::requireUuid(object, "id"),
        .createdAt = json::requireDate(object, "createdAt"),
        .formatId = json::requireString(object, "formatId"),
        .sampleCount = json::requireInt64(object, "sampleCount"),
        .error = json::requireString(object, "error"),
        .entryId = json::optionalUuid(object, "entryId"),
        .readable = true,
    };
    // Bounds the count before it is used to work out file sizes and, in loadSamples, to allocate
    // memory.
    if (recording.sampleCount < 0 || recording.sampleCount > KeptRecordingStore::kMaxSamples)
        throw DecodingError("Invalid sample count");
    return recording;
}

}  // namespace

KeptRecordingStore::KeptRecordingStore(std::optional<std::filesystem::path> folder, PipelineLog& log)
    : folder_(std::move(folder)), log_(log) {}

// The folder must be set, as it is dereferenced unchecked here and in descriptionFile.
// noteTranscribed needs no test of its own because listLocked returns nothing without a folder.
std::filesystem::path KeptRecordingStore::audioFile(const Uuid& id) const {
    return *folder_ / (id.upper() + kAudioExtension);
}

std::filesystem::path KeptRecordingStore::descriptionFile(const Uuid& id) const {
    return *folder_ / (id.upper() + kDescriptionExtension);
}

KeptRecording KeptRecordingStore::keep(const SampleStore& samples, const std::string& formatId,
                                       const std::string& error, Date now) {
    if (!folder_) throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory));
    // A longer recording loses its end: samples beyond the limit are dropped, and the description
    // states the shortened count.
    const std::size_t count = std::min(samples.size(), static_cast<std::size_t>(kMaxSamples));
    const std::optional<WavFile> wav = WavFile::make(std::span(samples.data(), count), kSampleRate);
    const KeptRecording recording{.id = Uuid::random(),
                                  .createdAt = now,
                                  .formatId = formatId,
                                  .sampleCount = static_cast<std::int64_t>(count),
                                  .error = error,
                                  .entryId = std::nullopt,
                                  .readable = true};
    const std::optional<std::string> description = json::encode(describe(recording));
    // All encoding is done before the lock is taken and the disk is touched, so a failure up to
    // here leaves no file behind.
    if (!wav || !description) throw std::system_error(std::make_error_code(std::errc::invalid_argument));
    std::string bytes(wav->size(), '\0');
    wav->read(0, reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size());

    std::lock_guard lock(mutex_);
    if (!fs::createPrivateDirectories(*folder_))
        throw std::system_error(std::make_error_code(std::errc::permission_denied), folder_->string());
    try {
        // If the process dies between the two writes, what remains is audio without a description,
        // which listings ignore and a later keep clears away.
        fs::writeAtomically(audioFile(recording.id), bytes);
        fs::writeAtomically(descriptionFile(recording.id), *description);
    } catch (...) {
        // Tries to clear whichever of the two files was written, then passes the original error
        // on.
        removeLocked(recording.id);
        throw;
    }
    // The one just kept stays whatever its date says: the clock may have been set back since the
    // others were kept.
    std::vector<KeptRecording> others = listLocked();
    std::erase_if(others, [&](const KeptRecording& other) { return other.id == recording.id; });
    // The list is newest first and no longer holds the new recording, so kKeep - 1 others may
    // stay. If kKeep were 5, indices 0 to 3 would stay and those from 4 on would go.
    for (std::size_t i = kKeep - 1; i < others.size(); ++i) removeLocked(others[i].id);
    removeUnfinishedLocked();
    return recording;
}

// What a keep that died half-way left: audio whose description was never written, and the
// temporary file of a save, ".<name>.tmp-XXXXXX". Keeps run under the lock, so none is under way in
// this process now; a save in another one holds its temporary's lock and keeps it.
void KeptRecordingStore::removeUnfinishedLocked() noexcept {
    std::error_code ec;
    // Paths are gathered first and removed after the walk, because it is unspecified whether a
    // directory iterator notices changes made during it. The set lists a file once even if it left
    // several temporaries.
    std::vector<std::filesystem::path> unfinished;
    std::set<std::filesystem::path> saved;
    for (const auto& item : std::filesystem::directory_iterator(*folder_, ec)) {
        const std::string name = item.path().filename().string();
        if (const std::size_t at = name.rfind(".tmp-"); name.starts_with('.') && at != std::string::npos) {
            // Cuts out the name between the leading dot and the suffix: in ".X.wav.tmp-abc123" the
            // suffix starts at 6, so five characters from position 1 give "X.wav".
            saved.insert(*folder_ / name.substr(1, at - 1));
            continue;
        }
        std::filesystem::path description = item.path();
        if (item.path().extension() != kAudioExtension) continue;
        description.replace_extension(kDescriptionExtension);
        if (!std::filesystem::exists(description, ec)) unfinished.push_back(item.path());
    }
    for (const auto& path : unfinished) std::filesystem::remove(path, ec);
    for (const auto& file : saved) fs::removeStaleTemporaries(file);
}

std::vector<KeptRecording> KeptRecordingStore::list() const {
    std::lock_guard lock(mutex_);
    return listLocked();
}

std::optional<KeptRecording> KeptRecordingStore::find(const Uuid& id) const {
    // Searches a copy made under the lock, so an element can be moved out of it. A recording that
    // the listing skipped is not found here either.
    for (KeptRecording& recording : list()) {
        if (recording.id == id) return std::move(recording);
    }
    return std::nullopt;
}

std::vector<KeptRecording> KeptRecordingStore::listLocked() const {
    std::vector<KeptRecording> kept;
    std::error_code ec;
    // No folder, or one not created yet, is an empty list and not an error.
    if (!folder_ || !std::filesystem::is_directory(*folder_, ec)) return kept;
    for (const auto& item : std::filesystem::directory_iterator(*folder_, ec)) {
        const std::filesystem::path& path = item.path();
        if (path.extension() != kDescriptionExtension) continue;
        // Whatever is wrong with one description costs only that entry: the error is logged and
        // the walk goes on.
        try {
            const std::optional<std::string> text = fs::readFile(path);
            if (!text) throw DecodingError("Unreadable description");
            KeptRecording recording = recordingOf(json::parse(*text));
            // A renamed or copied description would otherwise lead to the audio of another id. The
            // comparison is exact, so the file name must hold the id in upper case.
            if (path.stem() != recording.id.upper()) throw DecodingError("Description of another recording");
            const auto size = std::filesystem::file_size(audioFile(recording.id), ec);
            // A missing file shows in ec, a truncated one in the size: 48000 samples need the
            // header plus 96000 bytes.
            if (ec || size != WavFile::kHeaderSize + 2 * static_cast<std::uintmax_t>(recording.sampleCount))
                throw DecodingError("Missing or truncated audio");
            // Audio of the right size with a foreign header, or audio that failed to load earlier,
            // is still listed but marked unreadable. A remembered failure is tested first and
            // saves opening the file.
            recording.readable = !unreadable_.contains(recording.id) &&
                                 fileHasOwnWavHeader(audioFile(recording.id), recording.sampleCount);
            kept.push_back(std::move(recording));
        } catch (const std::exception& error) {
            log_.log("recordings.skipped", PipelineLogLevel::warning, "persistence", std::nullopt,
                     error.what(), {{"file", PipelineLogValue::string(path.filename().string())}},
                     LogSite("list()"));
        }
    }
    // Newest first; keep relies on this order when it removes the tail.
    std::sort(kept.begin(), kept.end(), [](const KeptRecording& a, const KeptRecording& b) {
        return a.createdAt.secondsSinceReference > b.createdAt.secondsSinceReference;
    });
    return kept;
}

CapturedSamples KeptRecordingStore::loadSamples(const KeptRecording& recording) const {
    std::optional<std::string> bytes;
    {
        std::lock_guard lock(mutex_);
        if (folder_) bytes = fs::readFile(audioFile(recording.id));
        if (!bytes || !isOwnWav(*bytes, recording.sampleCount)) {
            // Remembered so that later listings show the recording as unreadable, although its
            // size and header may look right by then.
            unreadable_.insert(recording.id);
            throw DecodingError("The kept recording could not be read.");
        }
    }
    // Decoding works on the bytes already read, so the lock is free again by now. The check above
    // has fixed the length, which keeps every offset below within range.
    auto samples = std::make_shared<SampleStore>(static_cast<std::size_t>(recording.sampleCount));
    for (std::size_t i = 0; i < samples->size(); ++i)
        (*samples)[i] = sampleOf(static_cast<std::int16_t>(uint16At(*bytes, WavFile::kHeaderSize + 2 * i)));
    return samples;
}

void KeptRecordingStore::noteTranscribed(const Uuid& id, const Uuid& entryId) {
    std::lock_guard lock(mutex_);
    // Rewrites the description with the entry added and leaves the audio alone. An id that is not
    // listed changes nothing, and a description that cannot be encoded leaves the old one in
    // place.
    for (KeptRecording recording : listLocked()) {
        if (recording.id != id) continue;
        recording.entryId = entryId;
        const std::optional<std::string> description = json::encode(describe(recording));
        if (description) fs::writeAtomically(descriptionFile(id), *description);
        return;
    }
}

void KeptRecordingStore::remove(const Uuid& id) noexcept {
    std::lock_guard lock(mutex_);
    removeLocked(id);
}

void KeptRecordingStore::removeLocked(const Uuid& id) noexcept {
    if (!folder_) return;
    // Errors land in ec and are ignored, as this must not throw. A file that does not exist is no
    // error, so the call also suits a keep that wrote only one of the two.
    std::error_code ec;
    // The description goes first: audio without one is never offered.
    std::filesystem::remove(descriptionFile(id), ec);
    std::filesystem::remove(audioFile(id), ec);
}

}  // namespace parlendo
