#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "diagnostics/PipelineLog.h"
#include "platform/linux/PlistUserDefaults.h"
#include "storage/SharedStorage.h"
#include "support/FakeClock.h"
#include "support/InlineExecutor.h"
#include "support/NotificationCenter.h"
#include "support/TemporaryDirectory.h"

namespace parlendo {

// A clip of the history, with a new id unless one is given.
inline TranscriptionEntry clip(std::string text, double timestamp, std::optional<Uuid> id = std::nullopt) {
    return TranscriptionEntry{.id = id.value_or(Uuid::random()),
                              .rawText = text,
                              .formattedText = text + ".",
                              .formatId = "text",
                              .formatName = "Text",
                              .hostApp = "com.example.Editor",
                              .timestamp = Date{timestamp}};
}

// A storage over real files in a temporary folder: the standard defaults domain as a property-list
// file, the Application Support base folder beside it, and the diagnostics log inside it.
class StorageTest : public ::testing::Test {
  protected:
    TemporaryDirectory dir;
    FakeClock clock;
    PlistUserDefaults defaults{dir / "config" / "com.tessaro.parlendo.plist", clock};
    NotificationCenter notifications;
    InlineExecutor inlineExecutor;
    PipelineLog log{defaults, clock, dir / "support", std::string("com.tessaro.parlendo")};
    SharedStorage storage{defaults, dir / "support", notifications, clock, log};

    // The storage has read its files before a test changes them.
    void SetUp() override { storage.loadPendingHistoryMutations(); }

    void storeText(std::string_view key, std::string_view text) {
        defaults.set(key, Bytes(text.begin(), text.end()));
    }
    std::string storedText(std::string_view key) const {
        const std::optional<Bytes> data = defaults.dataValue(key);
        return data ? std::string(data->begin(), data->end()) : std::string("(none)");
    }
    // Re-opens the defaults file, to check what reached the disk.
    PlistUserDefaults reopenedDefaults() const { return PlistUserDefaults(defaults.file(), clock); }

    void signIn(std::string_view userId) { storage.saveAuthState(true, userId); }
};

}  // namespace parlendo
