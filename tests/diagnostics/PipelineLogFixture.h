/*
 * Gives each test its own log in a temporary folder, plus helpers that look at the files directly
 * instead of through the log. Time comes from a fake clock and settings from a real defaults file,
 * so a test can move the one and edit the other. makeLog() builds further logs over the same
 * folder, clock and settings.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics/PipelineLog.h"
#include "platform/linux/PlistUserDefaults.h"
#include "support/FakeClock.h"
#include "support/TemporaryDirectory.h"

namespace parlendo {

// A log over a temporary Application Support folder, real defaults file and a fake clock.
class PipelineLogFixture : public ::testing::Test {
  protected:
    static constexpr const char* kBundleId = "com.tessaro.parlendo";

    std::unique_ptr<PipelineLog> makeLog(std::optional<std::string> bundleId = kBundleId) {
        return std::make_unique<PipelineLog>(defaults, clock, temp / "support", std::move(bundleId));
    }

    std::filesystem::path logDirectory() const { return temp / "support" / "Parlendo" / "pipeline_logs"; }
    std::filesystem::path logFile() const { return logDirectory() / "pipeline-com-tessaro-parlendo.jsonl"; }
    // Appends to the whole name, so n = 1 gives pipeline-com-tessaro-parlendo.jsonl.1.
    static std::filesystem::path rotated(const std::filesystem::path& file, int n) {
        std::filesystem::path path = file;
        path += "." + std::to_string(n);
        return path;
    }

    static std::string contents(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Replaces existing content but creates no folder, so the folder has to exist first, for
    // instance through log->flush().
    static void write(const std::filesystem::path& file, const std::string& text) {
        std::ofstream(file, std::ios::binary) << text;
    }
    // A last piece without a line feed counts as a line too.
    static std::vector<std::string> lines(const std::filesystem::path& file) {
        std::vector<std::string> result;
        std::ifstream in(file, std::ios::binary);
        for (std::string line; std::getline(in, line);) result.push_back(line);
        return result;
    }

    // Order matters: members are built from top to bottom and destroyed in reverse, so makeLog()
    // finds the other three ready and the folder outlives the log.
    TemporaryDirectory temp;
    FakeClock clock;
    PlistUserDefaults defaults{temp / "defaults" / "com.tessaro.parlendo.plist", clock};
    std::unique_ptr<PipelineLog> log = makeLog();
};

}  // namespace parlendo
