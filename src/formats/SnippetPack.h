#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/SnippetContext.h"
#include "support/Json.h"
#include "support/Uuid.h"

namespace parlendo {

// A user-editable text expansion: the trigger token is replaced by the template in replacement,
// where the context (or, for appBundle, the bundle prefix) allows. Identified by id.
struct SnippetPack {
    Uuid id;
    std::string name;
    std::string trigger;
    std::string replacement;
    SnippetContext context;
    std::string appBundlePrefix;  // used only with the appBundle context
    bool isEnabled = true;

    // Name, trigger and replacement trimmed of white space and line breaks; the bundle prefix
    // trimmed the same way and lower-cased.
    SnippetPack normalized() const;
    // Whether the pack applies to a host with that bundle identifier (none: only "all" packs).
    bool matches(std::optional<std::string_view> bundleIdentifier) const;

    // The nine built-in packs, made once per process (their ids stay the same within a run).
    static const std::vector<SnippetPack>& defaultPacks();

    // All seven keys; decoding needs all of them and throws DecodingError otherwise.
    json::Json toJson() const;
    static SnippetPack fromJson(const json::Json& value);

    bool operator==(const SnippetPack&) const = default;
};

}  // namespace parlendo
