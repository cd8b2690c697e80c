#pragma once

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "services/SessionTokenProvider.h"

namespace parlendo {

// The sign-in client of a signed-out user.
class SignedOutTokens final : public SessionTokenProvider {
  public:
    std::optional<std::string> sessionToken(const SessionTokenOptions&) override { return std::nullopt; }
};

// A fresh folder under the temporary directory, named from the prefix; the caller removes it.
inline std::filesystem::path makeTemporaryFolder(std::string_view prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

}  // namespace parlendo
