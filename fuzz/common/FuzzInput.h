#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace parlendo::fuzz {

// A fuzzer's input as text.
inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
    return std::string_view(reinterpret_cast<const char*>(data), size);
}

// Splits the input at NUL bytes into at most count fields; the last one keeps any further NULs.
// Missing fields are empty, so every input gives exactly count fields.
inline std::vector<std::string_view> fields(std::string_view input, std::size_t count) {
    std::vector<std::string_view> out;
    while (out.size() + 1 < count) {
        const std::size_t nul = input.find('\0');
        if (nul == std::string_view::npos) break;
        out.push_back(input.substr(0, nul));
        input.remove_prefix(nul + 1);
    }
    out.push_back(input);
    out.resize(count);
    return out;
}

}  // namespace parlendo::fuzz
