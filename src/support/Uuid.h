#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace parlendo {

// A 128-bit UUID. Text forms are the canonical 8-4-4-4-12 groups.
class Uuid {
public:
    Uuid() = default;  // all zero
    explicit Uuid(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

    static Uuid random();  // version 4
    // Exactly 36 characters, hex digits of either case in 8-4-4-4-12 groups; nothing else.
    static std::optional<Uuid> parse(std::string_view text);

    std::string upper() const;  // the usual text form of ids
    std::string lower() const;
    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

    auto operator<=>(const Uuid&) const = default;

private:
    std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace parlendo
