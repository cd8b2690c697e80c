// The log's read-back and export over a log file and a rotated one holding anything.
#include <cstdlib>
#include <filesystem>

#include "common/FuzzInput.h"
#include "common/MemoryDefaults.h"
#include "common/ScratchFile.h"
#include "diagnostics/PipelineLog.h"
#include "support/Clock.h"
#include "support/Error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace parlendo;
    // Made once per process, ahead of the first write: writeFile opens a stream, which creates a
    // missing file but not a missing folder.
    static const std::filesystem::path base = [] {
        std::filesystem::path folder = fuzz::scratchFolder() / "support";
        std::filesystem::create_directories(folder / "Parlendo" / PipelineLog::kDirectoryName);
        return folder;
    }();
    static fuzz::MemoryDefaults defaults;
    static SystemClock clock;
    static PipelineLog log(defaults, clock, base, "com.tessaro.parlendo");

    const std::filesystem::path folder = base / "Parlendo" / PipelineLog::kDirectoryName;
    // Splits at the first NUL only: "a", NUL, "b", NUL, "c" puts "a" in the current log and the
    // rest, its NUL included, in the rotated one. Without a NUL the rotated file is written empty.
    const std::vector<std::string_view> files = fuzz::fields(fuzz::asText(data, size), 2);
    fuzz::writeFile(folder / "pipeline-com-tessaro-parlendo.jsonl", files[0]);
    fuzz::writeFile(folder / "pipeline-com-tessaro-parlendo.jsonl.1", files[1]);

    (void)log.recentEntries(200);
    // Every exported line is an entry the log can read again.
    const std::string exported = log.exportJSONLines(200, 1'000'000);
    std::string_view rest = exported;
    // Takes one line per pass. An empty export passes, but the last line needs its newline as much
    // as the others.
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        if (end == std::string_view::npos) std::abort();
        try {
            (void)PipelineLogEntry::decodeJson(rest.substr(0, end));
        } catch (const DecodingError&) {
            std::abort();
        }
        rest.remove_prefix(end + 1);
    }
    return 0;
}
