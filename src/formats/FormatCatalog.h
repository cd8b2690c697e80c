#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/FormatDefinition.h"
#include "formats/Structure.h"

namespace parlendo {

// The built-in formats, the default formats of well-known applications and the lookups from a
// format identifier. Pure and callable from any thread; the tables are built once.
class FormatCatalog {
  public:
    FormatCatalog() = delete;

    static constexpr std::string_view kDefaultFormatId = "text";

    // The five built-in formats, one per structure, in structure order.
    static const std::vector<FormatDefinition>& builtIns();
    // Bundle-identifier prefix to format identifier (20 entries; no key is a prefix of another).
    static const std::map<std::string, std::string>& appDefaults();

    // The structure whose raw value equals the identifier exactly; `text` for any other.
    static Structure structure(std::string_view formatId);
    // The structure's symbol for a built-in identifier, "sparkles" for any other.
    static std::string_view iconName(std::string_view formatId);
    // The built-ins, each custom format replacing the one with its id in place or appended.
    static std::vector<FormatDefinition> merging(std::span<const FormatDefinition> customFormats);
    // The first format with that id; else the list's first; else the first built-in.
    static FormatDefinition definition(std::string_view id, std::span<const FormatDefinition> formats);
    static std::string systemPrompt(Structure structure, bool correctASRErrors);
};

}  // namespace parlendo
