#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "server/StandinServer.h"

namespace parlendo::standin::testing {

// The stand-in's console lines, kept as the server's threads print them.
class ConsoleCapture {
  public:
    // Options that print every line up to the given level here.
    Options options(LogLevel level = LogLevel::info) {
        Options options;
        options.logLevel = level;
        options.log = [this](std::string_view line) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(line);
        };
        return options;
    }

    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace parlendo::standin::testing
