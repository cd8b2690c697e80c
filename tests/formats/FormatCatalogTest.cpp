/*
 * Pins the exact wording, order and look-up rules of the text formats. The first tests check
 * Structure, the value behind a built-in format, as text, as JSON and by the size of its prompt
 * rules. The FormatCatalog tests then go from an id to its structure and icon, through the
 * built-in list merged with custom definitions, to the finished system prompt. The last test
 * covers the JSON form of FormatDefinition. Many expectations are literal sizes or texts, so a
 * change of wording in the catalog has to be matched here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/FormatCatalog.h"
#include "formats/FormatDefinition.h"
#include "formats/Structure.h"
#include "support/Json.h"

namespace parlendo {
namespace {

// Only the id and name vary; the other fields are fixed fillers, so a test can tell two
// definitions with the same id apart by name.
FormatDefinition custom(std::string id, std::string name) {
    return FormatDefinition{.id = std::move(id),
                            .name = std::move(name),
                            .description = "d",
                            .promptRules = "r",
                            .isFeminine = false};
}

std::vector<std::string> idsOf(const std::vector<FormatDefinition>& formats) {
    std::vector<std::string> ids;
    for (const auto& format : formats) ids.push_back(format.id);
    return ids;
}

TEST(StructureTest, RawValuesAreExactAndCaseSensitive) {
    const std::vector<std::pair<std::string, std::optional<Structure>>> cases{
        {"text", Structure::text},     {"email", Structure::email},
        {"notes", Structure::notes},   {"formal", Structure::formal},
        {"social", Structure::social}, {"Text", std::nullopt},
        {"Email", std::nullopt},       {"", std::nullopt},
        {"text ", std::nullopt},
    };
    // The look-up neither trims nor folds case: "Text" and "text " both give no value, as does the
    // empty string.
    for (const auto& [raw, expected] : cases) EXPECT_EQ(Structure::fromRawValue(raw), expected) << raw;
    for (Structure structure : Structure::allCases()) {
        EXPECT_EQ(Structure::fromRawValue(structure.rawValue()), structure);
    }
    // A default-made Structure is text, the same value the catalog gives for an id it does not
    // know.
    EXPECT_EQ(Structure().rawValue(), "text");
}

TEST(StructureTest, PromptRulesHaveTheirExactSizesAndNoTrailingLineFeed) {
    // Sizes are bytes of UTF-8, not characters: the bullet sign in the notes rules counts as
    // three. Any edit of a rule text changes its number here.
    const std::vector<std::pair<Structure, std::size_t>> sizes{
        {Structure::text, 165},   {Structure::email, 362}, {Structure::notes, 942},
        {Structure::formal, 137}, {Structure::social, 89},
    };
    for (const auto& [structure, size] : sizes) {
        EXPECT_EQ(structure.promptRules().size(), size) << structure.rawValue();
        EXPECT_NE(structure.promptRules().back(), '\n');
    }
    EXPECT_NE(Structure(Structure::notes).promptRules().find("bullets (\u2022)"), std::string_view::npos);
}

TEST(StructureTest, CodesAsRawValueAndRejectsUnknownText) {
    EXPECT_EQ(json::encode(Structure(Structure::formal).toJson()), "\"formal\"");
    EXPECT_EQ(Structure::fromJson(json::parse("\"social\"")), Structure::social);
    EXPECT_THROW(Structure::fromJson(json::parse("\"Social\"")), DecodingError);
    // A JSON value of the wrong type ends in the same DecodingError as an unknown name, so callers
    // have one error to handle.
    EXPECT_THROW(Structure::fromJson(json::parse("3")), DecodingError);
}

TEST(FormatCatalogTest, StructureAndIconForFormatId) {
    // The last three ids are not built in. They get the text structure but the "sparkles" icon, so
    // the icon still sets them apart from the real "text" format. "Email" shows that case counts
    // here too.
    const std::vector<std::tuple<std::string, Structure, std::string>> cases{
        {"text", Structure::text, "bubble.left"},   {"email", Structure::email, "envelope"},
        {"notes", Structure::notes, "note.text"},   {"formal", Structure::formal, "doc.text"},
        {"social", Structure::social, "at"},        {"Email", Structure::text, "sparkles"},
        {"my-custom", Structure::text, "sparkles"}, {"", Structure::text, "sparkles"},
    };
    for (const auto& [id, structure, icon] : cases) {
        EXPECT_EQ(FormatCatalog::structure(id), structure) << id;
        EXPECT_EQ(FormatCatalog::iconName(id), icon) << id;
    }
}

TEST(FormatCatalogTest, BuiltInsFollowTheStructures) {
    const auto& builtIns = FormatCatalog::builtIns();
    // Must stop the test on failure, because the index 2 and the loop below rely on this order and
    // on there being five entries.
    ASSERT_EQ(idsOf(builtIns), (std::vector<std::string>{"text", "email", "notes", "formal", "social"}));
    EXPECT_EQ(builtIns[2].name, "Notes");
    EXPECT_EQ(builtIns[2].description, "Clean bullets and action items.");
    EXPECT_EQ(builtIns[2].promptRules, Structure(Structure::notes).promptRules());
    // Runs parallel to the ids above: text, email and social are feminine, notes and formal are
    // not.
    const std::vector<bool> feminine{true, true, false, false, true};
    for (std::size_t i = 0; i < builtIns.size(); ++i) EXPECT_EQ(builtIns[i].isFeminine, feminine[i]);
}

TEST(FormatCatalogTest, AppDefaultsHaveTwentyEntriesNoneAPrefixOfAnother) {
    const auto& table = FormatCatalog::appDefaults();
    EXPECT_EQ(table.size(), 20u);
    EXPECT_EQ(table.at("com.google.Gmail"), "email");
    EXPECT_EQ(table.at("com.zhiliaoapp.musically"), "social");
    // If two keys were both prefixes of one bundle identifier, the shorter would be a prefix of
    // the longer. Ruling that out means at most one key can be a prefix of a given identifier, so
    // the order of the table cannot decide the result.
    for (const auto& [a, formatA] : table) {
        for (const auto& [b, formatB] : table) {
            // A string starts with itself, so a key is not compared with itself.
            if (a != b) {
                EXPECT_FALSE(b.starts_with(a)) << a << " / " << b;
            }
        }
    }
}

TEST(FormatCatalogTest, MergingReplacesInPlaceOrAppends) {
    EXPECT_EQ(FormatCatalog::merging({}), FormatCatalog::builtIns());

    // "email" is already at index 1, so the custom entry takes that place and the count stays at
    // five.
    const auto replaced = FormatCatalog::merging(std::vector{custom("email", "My Email")});
    ASSERT_EQ(replaced.size(), 5u);
    EXPECT_EQ(replaced[1].name, "My Email");

    const auto appended =
        FormatCatalog::merging(std::vector{custom("memo", "Memo 1"), custom("memo", "Memo 2")});
    // The first "memo" is appended at index 5, and the second finds that id and replaces it: 5 + 1
    // entries, not 5 + 2.
    ASSERT_EQ(appended.size(), 6u);
    EXPECT_EQ(appended[5].name, "Memo 2");
}

TEST(FormatCatalogTest, DefinitionFallsBackToFirstOfListThenFirstBuiltIn) {
    const std::vector<FormatDefinition> list{custom("a", "A"), custom("b", "B")};
    EXPECT_EQ(FormatCatalog::definition("b", list).name, "B");
    // "B" differs from "b" in case, matches nothing and falls back to the first entry of the list.
    EXPECT_EQ(FormatCatalog::definition("B", list).name, "A");
    // With an empty list the result is the first built-in, even though "email" is itself the id of
    // a built-in: only the list passed in is searched.
    EXPECT_EQ(FormatCatalog::definition("email", {}).id, "text");
}

TEST(FormatCatalogTest, SystemPromptSizesAndShape) {
    const std::string plain = FormatCatalog::systemPrompt(Structure::social, false);
    EXPECT_EQ(plain.size(), 841u);
    EXPECT_TRUE(plain.starts_with("You are a voice-to-text formatting assistant.\n\nCRITICAL RULES:\n"));
    EXPECT_TRUE(
        plain.ends_with("- Output ONLY the formatted text.\n\nFORMAT: X/Twitter\n- Keep the speaker's "
                        "message intact.\n- Use line breaks for readability."));
    const std::string corrected = FormatCatalog::systemPrompt(Structure::social, true);
    // Correction only adds text: the 408 bytes are the inserted block with its line feeds.
    EXPECT_EQ(corrected.size(), plain.size() + 408);
    // These two searches fix where the block goes: one line feed after the output rule, then a
    // blank line before the format section, which stays last.
    EXPECT_NE(corrected.find("the formatted text.\nASR ERROR CORRECTION:\n"), std::string::npos);
    EXPECT_NE(corrected.find("in context\n\nFORMAT: X/Twitter"), std::string::npos);
}

TEST(FormatDefinitionTest, CodesTheFiveKeysStrictly) {
    const FormatDefinition format{
        .id = "memo/1", .name = "Memo", .description = "Short", .promptRules = "R", .isFeminine = true};
    // Keys keep this order, and the slash in the id is written as \/, which reads back as a plain
    // slash.
    EXPECT_EQ(json::encode(format.toJson()),
              R"({"id":"memo\/1","name":"Memo","description":"Short","promptRules":"R","isFeminine":true})");
    EXPECT_EQ(FormatDefinition::fromJson(format.toJson()), format);

    // In turn: a key left out, a number where a boolean belongs, null where a string belongs, and
    // an array instead of an object. No default is filled in and 1 does not pass for true.
    const std::vector<std::string> invalid{
        R"({"id":"a","name":"A","description":"d","promptRules":"r"})",
        R"({"id":"a","name":"A","description":"d","promptRules":"r","isFeminine":1})",
        R"({"id":"a","name":null,"description":"d","promptRules":"r","isFeminine":false})",
        R"(["a"])",
    };
    for (const auto& text : invalid)
        EXPECT_THROW(FormatDefinition::fromJson(json::parse(text)), DecodingError) << text;
}

}  // namespace
}  // namespace parlendo
