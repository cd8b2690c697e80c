/*
 * Keeps the fixed texts of the five structures in one constant table and answers every text
 * accessor from it. The numeric case value selects the row, while the reverse lookup scans the
 * rows for an equal raw value. JSON coding goes through that same raw value in both directions.
 * The views handed out refer to string literals, so they stay valid for the whole run and callers
 * need not copy them.
 */
#include "formats/Structure.h"

#include <string>

namespace parlendo {
namespace {

// One table row. The initializers in kData are positional and the fields are all string views, so
// swapping two fields would still compile and silently mix up the texts.
struct StructureData {
    std::string_view rawValue;
    std::string_view displayName;
    std::string_view summary;
    std::string_view iconName;
    std::string_view promptRules;
};

// Like the other rule texts, it starts with its "FORMAT:" line and has no line feed at the end;
// the code that assembles the prompt supplies the separation before it.
constexpr std::string_view kTextRules =
    "FORMAT: Text/IM\n"
    "- Output the speaker's words with correct grammar and punctuation.\n"
    "- Keep contractions natural.\n"
    "- No greetings or sign-offs unless speaker said them.";

constexpr std::string_view kEmailRules =
    "FORMAT: Email\n"
    "- Structure the output like an email: separate greeting, body paragraphs, and sign-off onto their "
    "own lines.\n"
    "- Use paragraph breaks for readability.\n"
    "- Keep the speaker's exact words. Do not add greetings, salutations, or sign-offs they didn't say.\n"
    "- If the speaker included a greeting or sign-off, keep it and format it in the appropriate position.";

// The bullet is written as an escape, which keeps the source ASCII. Adjacent literals are joined
// without a separator, so a sentence split across source lines needs its space inside the quotes.
constexpr std::string_view kNotesRules =
    "FORMAT: Notes\n"
    "- The person is speaking notes to you. Preserve their meaning and wording, but convert spoken setup "
    "into concise written notes.\n"
    "- Remove speech artifacts like verbal introductions, stutters, ums, false starts, and repetitive "
    "lead-ins.\n"
    "- Convert spoken lists into bullets (\u2022), and format them the way a person would hand type notes.\n"
    "- Use a short heading only when it clarifies the note.\n"
    "- Keep items in the order spoken.\n"
    "- Do not summarize or condense.\n"
    "- Remove introductory phrasing when the note can be written more directly. Example: \"I want to go to "
    "the store and get tea, sugar, and cheese\" should become a concise shopping note, not a full sentence "
    "about wanting to go.\n"
    "- Keep vague quantities if that is what the speaker said. Example: \"a couple books\" should stay \"a "
    "couple books\". Do not invent exact numbers.\n"
    "- Preserve the speaker's actual items and wording, while making the structure feel like a clean typed "
    "note.";

constexpr std::string_view kFormalRules =
    "FORMAT: Formal\n"
    "- Use complete sentences with proper grammar.\n"
    "- Maintain composed, professional tone.\n"
    "- Keep the speaker's exact phrasing.";

constexpr std::string_view kSocialRules =
    "FORMAT: X/Twitter\n"
    "- Keep the speaker's message intact.\n"
    "- Use line breaks for readability.";

// Rows must stand in the order of Case, since dataOf() indexes by it: notes is 2 and finds the
// third row. Too many rows do not compile, but a missing one would leave an empty row at the end.
// Of these texts only the rules reach the system prompt; the summary serves as the description of
// the built-in format.
constexpr std::array<StructureData, 5> kData{{
    {"text", "Text", "Casual and warm, like texting your bestie.", "bubble.left", kTextRules},
    {"email", "Email", "Professional but warm, with proper structure.", "envelope", kEmailRules},
    {"notes", "Notes", "Clean bullets and action items.", "note.text", kNotesRules},
    {"formal", "Formal", "Polished for important contexts.", "doc.text", kFormalRules},
    {"social", "Social", "Ready for X/Twitter with hooks and hashtags.", "at", kSocialRules},
}};

// The index is not range-checked, so the structure must hold one of the five enumerators.
const StructureData& dataOf(Structure structure) {
    return kData[structure.value()];
}

}  // namespace

// Compares raw values, not display names: "email" gives the email structure, "Email" and an empty
// text give nothing.
std::optional<Structure> Structure::fromRawValue(std::string_view rawValue) {
    for (Structure structure : allCases()) {
        if (dataOf(structure).rawValue == rawValue) return structure;
    }
    return std::nullopt;
}

// The raw value also feeds the hash and the id of the built-in format, so changing one in the
// table changes those and the JSON form together.
std::string_view Structure::rawValue() const {
    return dataOf(*this).rawValue;
}
std::string_view Structure::displayName() const {
    return dataOf(*this).displayName;
}
std::string_view Structure::summary() const {
    return dataOf(*this).summary;
}
std::string_view Structure::promptRules() const {
    return dataOf(*this).promptRules;
}
std::string_view Structure::iconName() const {
    return dataOf(*this).iconName;
}

// Copies the view into a string, so the JSON value owns its text.
json::Json Structure::toJson() const {
    return std::string(rawValue());
}

// Unlike FormatCatalog::structure(), which falls back to text, decoding rejects an unknown raw
// value and puts it in the error message.
Structure Structure::fromJson(const json::Json& value) {
    const std::string raw = json::asString(value, "Structure");
    if (auto structure = fromRawValue(raw)) return *structure;
    throw DecodingError("Cannot initialize Structure from invalid String value " + raw);
}

}  // namespace parlendo
