#include "diagnostics/LogSite.h"

namespace parlendo {
namespace {

std::string_view baseName(std::string_view path) noexcept {
    const auto slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

LogSite::LogSite(SourceLocation location) noexcept
    : fileName_(baseName(location.file_name())),
      function_(functionNameOf(location.function_name())),
      line_(location.line()) {}

LogSite::LogSite(const char* function, SourceLocation location) noexcept
    : fileName_(baseName(location.file_name())), function_(function), line_(location.line()) {}

std::string_view LogSite::functionNameOf(std::string_view signature) noexcept {
    // The parameter list is the first "(" outside template arguments; inside a lambda that is
    // still the enclosing function's, which is the name worth logging.
    int depth = 0;
    std::size_t end = signature.size();
    for (std::size_t i = 0; i < signature.size(); ++i) {
        const char c = signature[i];
        if (c == '<') ++depth;
        if (c == '>' && depth > 0) --depth;
        if (c == '(' && depth == 0) {
            end = i;
            break;
        }
    }
    std::string_view name = signature.substr(0, end);
    // Drop the return type and the qualifiers (a template argument list may hold both).
    depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '<') ++depth;
        if (c == '>' && depth > 0) --depth;
        if (depth == 0 && (c == ' ' || (c == ':' && i + 1 < name.size() && name[i + 1] == ':'))) {
            start = c == ' ' ? i + 1 : i + 2;
        }
    }
    name = name.substr(start);
    // A function template's arguments ("f<int>") are not part of its name.
    if (name.ends_with('>') && !name.starts_with("operator")) {
        depth = 0;
        for (std::size_t i = name.size(); i-- > 0;) {
            if (name[i] == '>') ++depth;
            if (name[i] == '<' && --depth == 0) return name.substr(0, i);
        }
    }
    return name;
}

}  // namespace parlendo
