#pragma once

#include <cstdint>
#include <string_view>
#include <version>

// libstdc++'s std::source_location needs a builtin that clang 14 lacks; there the experimental one
// gives the same file and line (and the bare function name instead of its signature).
#if defined(__cpp_lib_source_location)
#include <source_location>
namespace parlendo {
using SourceLocation = std::source_location;
}
#else
#include <experimental/source_location>
namespace parlendo {
using SourceLocation = std::experimental::source_location;
}
#endif

namespace parlendo {

// Where a log call was made. Built implicitly at the call site: from the source location alone
// (the function name is then derived from it), or from an explicit function name such as
// "startTranscription(structure:)" where the log's readers expect that exact name.
class LogSite {
  public:
    // "file" is the module name, "/" and the source file's base name.
    static constexpr std::string_view kFilePrefix = "Parlendo/";

    LogSite(SourceLocation location) noexcept;
    LogSite(const char* function, SourceLocation location = SourceLocation::current()) noexcept;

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
