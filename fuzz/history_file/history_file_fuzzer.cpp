// The clip history file: its decoding, and storage adding a clip to whatever file it finds.
#include <algorithm>
#include <cstdlib>

#include "common/FuzzInput.h"
#include "common/ScratchFile.h"
#include "common/StorageHarness.h"
#include "platform/FileSystem.h"
#include "storage/HistoryFastDecoder.h"
#include "storage/StorageError.h"
#include "storage/TranscriptionEntry.h"
#include "support/Error.h"

namespace {

using namespace parlendo;

// The simdjson decoder, where it answers, gives what the general parser gives; a clip without a
// usable id gets a random one from each.
void checkFastDecoderAgrees(std::string_view text) {
    const std::optional<std::vector<TranscriptionEntry>> fast = decodeHistoryFast(text, Date{0});
    if (!fast) return;
    std::vector<TranscriptionEntry> general;
    try {
        general = TranscriptionEntry::decodeTree(text, Date{0});
    } catch (const DecodingError&) {
        std::abort();
    }
    const std::vector<TranscriptionEntry> again = TranscriptionEntry::decodeTree(text, Date{0});
    if (fast->size() != general.size()) std::abort();
    for (std::size_t i = 0; i < general.size(); ++i) {
        TranscriptionEntry clip = (*fast)[i];
        if (again[i].id != general[i].id) clip.id = general[i].id;
        if (clip != general[i]) std::abort();
    }
}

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
    // A storage of its own, which has read nothing yet: the one of the harness would take a new
    // file made within the same clock tick, of the same size and inode, for the one it read.
    SharedStorage storage(harness.defaults, harness.base, harness.notifications, harness.clock, harness.log);
    fuzz::writeAlone(*storage.historyFileURL(), text);
    try {
        (void)storage.loadHistory();
    } catch (const DecodingError&) {
    }
    // Whatever the file held, a new clip is saved and reads back.
    TranscriptionEntry entry;
    entry.id = Uuid::random();
    entry.rawText = "raw";
    entry.formattedText = "formatted";
    entry.formatId = "text";
    entry.timestamp = Date{1e12};  // newer than any clip a small input can hold a thousand of
    storage.addHistoryEntry(entry);
    storage.flushHistory();
    const std::vector<TranscriptionEntry> stored =
        TranscriptionEntry::decodeList(fs::readFile(*storage.historyFileURL()).value_or(""), Date{0});
    if (std::find(stored.begin(), stored.end(), entry) == stored.end()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::StorageHarness harness;
    const std::string_view text = fuzz::asText(data, size);
    checkFastDecoderAgrees(text);
    checkRoundTrip(text);
    checkAddKeepsWorking(harness, text);
    return 0;
}
