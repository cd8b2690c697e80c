// One line of the diagnostics log, as read back from a file anyone may have edited.
#include <cstdlib>

#include "common/FuzzInput.h"
#include "diagnostics/PipelineLogEntry.h"
#include "support/Error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace parlendo;
    PipelineLogEntry entry;
    try {
        entry = PipelineLogEntry::decodeJson(fuzz::asText(data, size));
    } catch (const DecodingError&) {
        return 0;
    }
    // A decoded entry writes a line that decodes again to the same entry, and writes that line
    // once more unchanged.
    const std::optional<std::string> line = entry.encodeJson();
    if (!line) std::abort();
    const PipelineLogEntry again = PipelineLogEntry::decodeJson(*line);
    if (again.encodeJson() != line) std::abort();
    return 0;
}
