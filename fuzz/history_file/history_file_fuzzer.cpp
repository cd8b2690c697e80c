// The clip history file: its decoding, and storage adding a clip to whatever file it finds.
#include <algorithm>
#include <cstdlib>

#include "common/FuzzInput.h"
#include "common/ScratchFile.h"
#include "common/StorageHarness.h"
#include "storage/StorageError.h"
#include "storage/TranscriptionEntry.h"
#include "support/Error.h"

namespace {

using namespace parlendo;

void checkRoundTrip(std::string_view text) {
    std::vector<TranscriptionEntry> entries;
    try {
        entries = TranscriptionEntry::decodeList(text, Date{0});
    } catch (const DecodingError&) {
        return;
    }
    // Decoded clips hold valid text and finite times, so they encode and read back the same.
    const std::optional<std::string> encoded = TranscriptionEntry::encodeList(entries);
    if (!encoded) std::abort();
    if (TranscriptionEntry::decodeList(*encoded, Date{0}) != entries) std::abort();
}

void checkAddKeepsWorking(fuzz::StorageHarness& harness, std::string_view text) {
    fuzz::writeAlone(*harness.storage.historyFileURL(), text);
    try {
        (void)harness.storage.loadHistory();
    } catch (const DecodingError&) {
    }
    // Whatever the file held, a new clip is saved and reads back.
    TranscriptionEntry entry;
    entry.id = Uuid::random();
    entry.rawText = "raw";
    entry.formattedText = "formatted";
    entry.formatId = "text";
    entry.timestamp = Date{1e12};  // newer than any clip a small input can hold a thousand of
    harness.storage.addHistoryEntry(entry);
    const std::vector<TranscriptionEntry> stored = harness.storage.loadHistory();
    if (std::find(stored.begin(), stored.end(), entry) == stored.end()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::StorageHarness harness;
    const std::string_view text = fuzz::asText(data, size);
    checkRoundTrip(text);
    checkAddKeepsWorking(harness, text);
    return 0;
}
