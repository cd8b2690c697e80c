/*
 * Builds the table of built-in formats from the structures, maps applications to format
 * identifiers, resolves identifiers and assembles the system prompt. A built-in format's id is its
 * structure's raw value, which is what lets an identifier be turned back into a structure or an
 * icon. Lookups do not fail: an unknown identifier falls back to a default. Both tables are
 * function-local statics, filled on first use and then shared by reference, while merged lists and
 * found definitions are returned as copies.
 */
#include "formats/FormatCatalog.h"

#include <algorithm>

namespace parlendo {
namespace {

// Ends without a line feed, so whatever systemPrompt() appends must bring its own. The text refers
// to a format-specific rule "below", which holds only while the structure's rules are appended
// after it.
constexpr std::string_view kBasePrompt =
    "You are a voice-to-text formatting assistant.\n"
    "\n"
    "CRITICAL RULES:\n"
    "- You FORMAT text. You do NOT rewrite, paraphrase, or change meaning.\n"
    "- NEVER answer questions in the text. Only reformat them.\n"
    "- NEVER add content not in the source.\n"
    "- NEVER precede output with intro like \"Here is the corrected text:\".\n"
    "- You may ONLY remove: speech artifacts (um, uh, like), false starts, repetitions.\n"
    "- Fix grammar, spelling, punctuation.\n"
    "- Correct homophones (their/there/they're, your/you're).\n"
    "- Standardize numbers and dates.\n"
    "- Keep the speaker's exact words. Do not substitute synonyms, unless a format-specific rule below "
    "explicitly allows light structural cleanup without changing meaning.\n"
    "- If no text provided, return nothing.\n"
    "- Output ONLY the formatted text.";

// Its first line is empty: it starts with the line feed that ends the base text's last line.
constexpr std::string_view kCorrectionAppendix =
    "\n"
    "ASR ERROR CORRECTION:\n"
    "The input is from speech recognition. Fix common errors:\n"
    "- Homophones: \"their/there/they're\", \"your/you're\", \"its/it's\", \"to/too/two\"\n"
    "- Similar-sounding words: \"definitely\" not \"defiantly\", \"specific\" not \"pacific\"\n"
    "- Common mishears: \"would of\" \u2192 \"would have\", \"should of\" \u2192 \"should have\"\n"
    "- Dropped or added words that break grammar\n"
    "- Names/proper nouns that sound wrong in context";

// Copies the structure's views into owned strings. isFeminine is passed in because Structure
// carries no such value.
FormatDefinition builtIn(Structure structure, bool isFeminine) {
    return FormatDefinition{
        .id = std::string(structure.rawValue()),
        .name = std::string(structure.displayName()),
        .description = std::string(structure.summary()),
        .promptRules = std::string(structure.promptRules()),
        .isFeminine = isFeminine,
    };
}

}  // namespace

// The order matters: the first entry, text, is the last resort of definition(), and merging()
// keeps these positions. Initialization of the local static is thread-safe, and the reference
// stays valid for later calls.
const std::vector<FormatDefinition>& FormatCatalog::builtIns() {
    static const std::vector<FormatDefinition> formats{
        builtIn(Structure::text, true),    builtIn(Structure::email, true),  builtIn(Structure::notes, false),
        builtIn(Structure::formal, false), builtIn(Structure::social, true),
    };
    return formats;
}

// The values must be raw values of Structure, or structure() would turn them into text. As no key
// is a prefix of another, at most one key can be a prefix of a given identifier, so the order of a
// prefix search cannot change its result.
const std::map<std::string, std::string>& FormatCatalog::appDefaults() {
    static const std::map<std::string, std::string> table{
        {"com.apple.MobileSMS", "text"},
        {"com.apple.MobileAddressBook", "text"},
        {"net.whatsapp.WhatsApp", "text"},
        {"com.facebook.Messenger", "text"},
        {"com.skype.skype", "text"},
        {"com.tencent.xin", "text"},
        {"com.google.hangouts", "text"},
        {"com.cardify.tinder", "text"},
        {"com.bumble.app", "text"},
        {"co.hinge.app", "text"},
        {"com.okcupid.OkCupid", "text"},
        {"com.apple.mobilemail", "email"},
        {"com.microsoft.Office.Outlook", "email"},
        {"com.google.Gmail", "email"},
        {"com.apple.mobilenotes", "notes"},
        {"com.linkedin.LinkedIn", "formal"},
        {"com.burbn.instagram", "social"},
        {"com.atebits.Tweetie2", "social"},
        {"com.toyopagroup.picaboo", "social"},
        {"com.zhiliaoapp.musically", "social"},
    };
    return table;
}

// A custom format with an id of its own therefore counts as text, while one that replaces a
// built-in under the id "email" still yields the email structure.
Structure FormatCatalog::structure(std::string_view formatId) {
    return Structure::fromRawValue(formatId).value_or(Structure::text);
}

std::string_view FormatCatalog::iconName(std::string_view formatId) {
    if (auto structure = Structure::fromRawValue(formatId)) return structure->iconName();
    return "sparkles";
}

// The search covers the growing result, so a repeated custom id overwrites the earlier custom
// entry and the last one wins. Customs "email", "memo", "memo" give six formats: email still
// second, and a single memo at the end.
std::vector<FormatDefinition> FormatCatalog::merging(std::span<const FormatDefinition> customFormats) {
    std::vector<FormatDefinition> formats = builtIns();
    for (const FormatDefinition& custom : customFormats) {
        auto same = std::find_if(formats.begin(), formats.end(),
                                 [&](const FormatDefinition& format) { return format.id == custom.id; });
        if (same != formats.end()) {
            *same = custom;
        } else {
            formats.push_back(custom);
        }
    }
    return formats;
}

// Returns a copy, so the result does not depend on the lifetime of the list. The emptiness test
// must precede front(), which is undefined on an empty span.
FormatDefinition FormatCatalog::definition(std::string_view id, std::span<const FormatDefinition> formats) {
    auto match = std::find_if(formats.begin(), formats.end(),
                              [&](const FormatDefinition& format) { return format.id == id; });
    if (match != formats.end()) return *match;
    if (!formats.empty()) return formats.front();
    return builtIns().front();
}

std::string FormatCatalog::systemPrompt(Structure structure, bool correctASRErrors) {
    std::string prompt(kBasePrompt);
    if (correctASRErrors) prompt += kCorrectionAppendix;
    // Neither the base text nor the appendix ends in a line feed, so the first one here ends the
    // last line and the second leaves a blank line before the "FORMAT:" heading.
    prompt += "\n\n";
    prompt += structure.promptRules();
    return prompt;
}

}  // namespace parlendo
