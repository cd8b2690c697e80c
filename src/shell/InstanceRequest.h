#pragma once

#include <optional>
#include <string>
#include <vector>

namespace parlendo {

// What a start of the program asks of the instance already running: show the main window, or
// take a "parlendo://..." address. Travels as one line over the per-user local socket.
struct InstanceRequest {
    static constexpr const char* kUrlScheme = "parlendo";

    std::optional<std::string> url;  // absent: show the main window

    // From the command-line arguments after the program name: the first argument that is a
    // "parlendo:" address (any letter case of the scheme); other arguments are ignored.
    static InstanceRequest fromArguments(const std::vector<std::string>& arguments);
    // The line to send, without its line break.
    std::string encode() const;
    // Nothing for a line this program did not write, or an address of another scheme.
    static std::optional<InstanceRequest> decode(const std::string& line);

    bool operator==(const InstanceRequest&) const = default;
};

}  // namespace parlendo
