#include "shell/InstanceRequest.h"

#include <algorithm>
#include <cctype>

namespace parlendo {
namespace {

constexpr std::string_view kShow = "show";
constexpr std::string_view kUrlPrefix = "url ";
// A sign-in callback is short; anything far longer is not one of ours.
constexpr std::size_t kMaxUrlLength = 8192;

bool isOurUrl(const std::string& text) {
    const std::string scheme = std::string(InstanceRequest::kUrlScheme) + ":";
    if (text.size() <= scheme.size() || text.size() > kMaxUrlLength) return false;
    const bool schemeMatches = std::equal(scheme.begin(), scheme.end(), text.begin(), [](char a, char b) {
        return a == std::tolower(static_cast<unsigned char>(b));
    });
    // Line breaks would split the request line; control characters have no place in an address.
    const bool printable = std::none_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    });
    return schemeMatches && printable;
}

}  // namespace

InstanceRequest InstanceRequest::fromArguments(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        if (isOurUrl(argument)) return InstanceRequest{argument};
    }
    return InstanceRequest{};
}

std::string InstanceRequest::encode() const {
    return url ? std::string(kUrlPrefix) + *url : std::string(kShow);
}

std::optional<InstanceRequest> InstanceRequest::decode(const std::string& line) {
    if (line == kShow) return InstanceRequest{};
    if (line.starts_with(kUrlPrefix)) {
        std::string url = line.substr(kUrlPrefix.size());
        if (isOurUrl(url)) return InstanceRequest{std::move(url)};
    }
    return std::nullopt;
}

}  // namespace parlendo
