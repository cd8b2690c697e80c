#pragma once

#include <filesystem>
#include <initializer_list>

#include "common/FuzzInput.h"
#include "common/MemoryDefaults.h"
#include "common/ScratchFile.h"
#include "diagnostics/PipelineLog.h"
#include "storage/SharedStorage.h"
#include "support/Clock.h"
#include "support/NotificationCenter.h"

namespace parlendo::fuzz {

// Storage over in-memory defaults and a container folder of this process; the log writes nothing.
struct StorageHarness {
    std::filesystem::path base = scratchFolder() / "support";
    MemoryDefaults defaults;
    SystemClock clock;
    PipelineLog log{defaults, clock, std::nullopt, "com.tessaro.parlendo"};
    NotificationCenter notifications;
    SharedStorage storage{defaults, base, notifications, clock, log};

    // Empties the defaults, then stores the input's NUL-separated fields, one per key, as the data
    // values storage keeps its JSON records in.
    void storeRecords(std::initializer_list<std::string_view> keys, std::string_view input) {
        defaults.clear();
        const std::vector<std::string_view> records = fields(input, keys.size());
        std::size_t index = 0;
        for (std::string_view key : keys) {
            const std::string_view record = records[index++];
            defaults.set(key, Bytes(record.begin(), record.end()));
        }
    }
};

}  // namespace parlendo::fuzz
