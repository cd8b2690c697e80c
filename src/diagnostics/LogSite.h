#pragma once

#include <cstdint>
#include <source_location>
#include <string_view>

namespace parlendo {

// Where a log call was made. Built implicitly at the call site: from the source location alone
// (the function name is then derived from it), or from an explicit function name such as
// "startTranscription(structure:)" where the log's readers expect that exact name.
class LogSite {
  public:
    // "file" is the module name, "/" and the source file's base name.
    static constexpr std::string_view kFilePrefix = "Parlendo/";

    LogSite(std::source_location location) noexcept;
    LogSite(const char* function, std::source_location location = std::source_location::current()) noexcept;

    std::string_view fileName() const noexcept { return fileName_; }  // the base name only
    std::string_view function() const noexcept { return function_; }
    std::int64_t line() const noexcept { return line_; }

    // The bare name of the function in a compiler's function signature text:
    // "void parlendo::Pipeline::start(parlendo::Uuid)" gives "start".
    static std::string_view functionNameOf(std::string_view signature) noexcept;

  private:
    std::string_view fileName_;
    std::string_view function_;
    std::int64_t line_;
};

}  // namespace parlendo
