#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/Date.h"
#include "support/Json.h"
#include "support/Uuid.h"

namespace parlendo {

// One clip of the local history. Identified by id.
struct TranscriptionEntry {
    Uuid id;
    std::string rawText;
    std::string formattedText;
    std::string formatId;
    std::optional<std::string> formatName;
    std::optional<std::string> hostApp;
    Date timestamp;

    // Old tones as format identifiers: "professional" and "pro" (any case) give "email", "formal"
    // gives "formal"; anything else is returned as stored.
    static std::string legacyFormatId(std::string_view tone);

    // The history order: newer timestamp first; on equal timestamps the greater lower-case id text.
    static bool comesBefore(const TranscriptionEntry& a, const TranscriptionEntry& b);

    // Tolerant decoding: each key on its own, with the fallbacks of older files (a new random id,
    // "rewrittenText" and "tone" as legacy keys, "text", now as the timestamp). Only a value that
    // is not an object throws DecodingError.
    static TranscriptionEntry fromJson(const json::Json& value, Date now);
    // Appends the compact JSON object; false (out then holds a partial write) when a text is not
    // valid UTF-8 or the timestamp is not finite.
    bool appendJson(std::string& out) const;

    // The history file's form: a JSON array of clips. decodeList throws DecodingError when the
    // text is not JSON, not an array, or an element is not an object; encodeList gives nothing
    // when a clip cannot be encoded.
    static std::vector<TranscriptionEntry> decodeList(std::string_view text, Date now);
    // decodeList through the general JSON parser alone; decodeList takes a faster way to the same
    // result wherever it can.
    static std::vector<TranscriptionEntry> decodeTree(std::string_view text, Date now);
    static std::optional<std::string> encodeList(std::span<const TranscriptionEntry> entries);

    bool operator==(const TranscriptionEntry&) const = default;
};

}  // namespace parlendo
