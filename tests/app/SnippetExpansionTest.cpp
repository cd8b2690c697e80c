/*
 * Tests snippet expansion at two levels. SnippetExpander works on the packs, text and snapshot it
 * is given, while AppAwareSnippetHook takes the packs from storage and lets an expander apply
 * them. Packs are applied one after another to the growing text, so their order in the list
 * decides what a later one can still find. When the text would grow beyond a bound the expander
 * returns nothing, and the hook then hands back its input and logs a warning. A fixed moment,
 * locale and time zone keep the expected dates the same on every machine.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unicode/locid.h>
#include <unicode/timezone.h>

#include "app/workflow/AppAwareSnippetHook.h"
#include "app/workflow/SnippetExpander.h"
#include "storage/StorageFixture.h"

namespace parlendo {
namespace {

// 2026-03-05T14:07:00Z
const Date kMoment = Date::fromUnix(1772719620.0);
constexpr const char* kNarrowSpace = "\u202f";  // CLDR's space before AM/PM

// Passing no bundle stands for an unknown host. The timestamp is always kMoment, which is where
// the expected dates and times come from.
WorkflowSnapshot snapshotFor(std::optional<std::string> bundle, std::string name = "Editor") {
    return WorkflowSnapshot{.formatId = "text",
                            .recordingMode = "toggle",
                            .isRecording = false,
                            .hostAppBundleId = std::move(bundle),
                            .hostAppName = std::move(name),
                            .timestamp = kMoment};
}

// Builds an enabled pack that suits every host unless a context is given. With
// SnippetContext::appBundle the caller must also pass a prefix, because an empty one matches no
// host.
SnippetPack pack(std::string trigger, std::string replacement, SnippetContext context = SnippetContext::all,
                 std::string prefix = "") {
    return SnippetPack{.id = Uuid::random(),
                       .name = "pack",
                       .trigger = std::move(trigger),
                       .replacement = std::move(replacement),
                       .context = context,
                       .appBundlePrefix = std::move(prefix),
                       .isEnabled = true};
}

// With this locale and zone kMoment, 14:07 UTC, reads as 2:07 PM on Mar 5, 2026.
const SnippetExpander kExpander("en_US", "UTC");

TEST(SnippetExpansionTest, FillsEachPlaceholderFromTheSnapshot) {
    const WorkflowSnapshot mail = snapshotFor("com.apple.Mail", "Mail");
    struct Case {
        std::string templateText;
        WorkflowSnapshot snapshot;
        std::string expected;
    };
    // Placeholder names are matched exactly, so {{Date}} and {{other}} stay as they are. In
    // {{{date}}} the inner part is replaced and one brace remains on each side. A missing bundle
    // id becomes empty text.
    const std::vector<Case> cases{
        {"{{date}}", mail, "Mar 5, 2026"},
        {"{{time}}", mail, std::string("2:07") + kNarrowSpace + "PM"},
        {"Hi {{appName}} team, {{appName}}!", mail, "Hi Mail team, Mail!"},
        {"[{{appBundle}}]", mail, "[com.apple.Mail]"},  // not lower-cased
        {"[{{appBundle}}]", snapshotFor(std::nullopt), "[]"},
        {"a{{newline}}b", mail, "a\nb"},
        {"{{Date}} {{other}} {{{date}}}", mail, "{{Date}} {{other}} {Mar 5, 2026}"},
        // A value is not searched again for placeholders.
        {"{{appName}}", snapshotFor("com.x", "{{time}}"), "{{time}}"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kExpander.fillTemplate(c.templateText, c.snapshot), c.expected) << c.templateText;
    }
}

TEST(SnippetExpansionTest, DatesFollowTheLocaleAndTimeZone) {
    const Date lateEvening = Date::fromUnix(1772753400.0);  // 2026-03-05T23:30:00Z
    // Berlin is one hour ahead of UTC in early March, so 23:30 becomes 00:30 on the next day, and
    // both the date and the time show that the zone was applied.
    const SnippetExpander berlin("de_DE", "Europe/Berlin");
    EXPECT_EQ(berlin.formatDate(lateEvening), "06.03.2026");
    EXPECT_EQ(berlin.formatTime(lateEvening), "00:30");
    // An unknown zone reads as UTC rather than failing.
    EXPECT_EQ(SnippetExpander("de_DE", "Nowhere/Atlantis").formatTime(lateEvening), "23:30");
}

TEST(SnippetExpansionTest, TheUsersZoneIsTheOneInForceWhenADateIsFormatted) {
    const Date lateEvening = Date::fromUnix(1772753400.0);  // 2026-03-05T23:30:00Z
    // The expander below takes the default locale, so the two it is compared with need the same
    // one; only the zone may differ.
    const std::string locale = icu::Locale::getDefault().getName();
    // Created before the default zone changes. An expander that fixed its zone at construction
    // would fail the comparison below.
    const SnippetExpander users;
    std::unique_ptr<icu::TimeZone> before(icu::TimeZone::createDefault());
    // adoptDefault takes ownership of the zone it is given, which is why the saved one is released
    // when it is put back.
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("Asia/Kolkata"));
    const std::string formatted = users.formatTime(lateEvening);
    // The default zone belongs to the whole process, so it is restored before anything else is
    // formatted.
    icu::TimeZone::adoptDefault(before.release());
    EXPECT_EQ(formatted, SnippetExpander(locale, "Asia/Kolkata").formatTime(lateEvening));
    // Kolkata is five and a half hours ahead of UTC, so 23:30 reads as 05:00 there and the two
    // results cannot agree by chance.
    EXPECT_NE(formatted, SnippetExpander(locale, "UTC").formatTime(lateEvening));
}

TEST(SnippetExpansionTest, AppliesMatchingEnabledPacksInListOrder) {
    SnippetPack disabled = pack("[[off]]", "never");
    disabled.isEnabled = false;
    struct Case {
        std::string name;
        std::vector<SnippetPack> packs;
        std::string text;
        std::optional<std::string> bundle;
        std::string expected;
    };
    // In the case where a template feeds later packs, [[b]] is looked for first and not found,
    // [[a]] then becomes [[b]][[c]], and the last pack turns [[c]] into C. The new [[b]] stays
    // because its pack has already had its turn. Triggers and replacements are trimmed, and a pack
    // left with an empty one is skipped; the text itself is not trimmed.
    const std::vector<Case> cases{
        {"every occurrence", {pack("[[t]]", "X")}, "[[t]] and [[t]][[t]]", "com.a", "X and XX"},
        {"case-sensitive trigger", {pack("[[date]]", "{{date}}")}, "[[DATE]]", "com.a", "[[DATE]]"},
        {"disabled", {disabled}, "[[off]]", "com.a", "[[off]]"},
        {"normalised before use", {pack("  [[t]]\n", " X ")}, "a [[t]] b", "com.a", "a X b"},
        {"empty after trimming", {pack(" ", "X"), pack("[[t]]", "\n")}, "[[t]] ", "com.a", "[[t]] "},
        {"a template feeds later packs only",
         {pack("[[b]]", "B"), pack("[[a]]", "[[b]][[c]]"), pack("[[c]]", "C")},
         "[[a]]",
         "com.a",
         "[[b]]C"},
        {"email context", {pack("[[g]]", "Hi", SnippetContext::email)}, "[[g]]", "com.google.Gmail", "Hi"},
        {"email context, other host",
         {pack("[[g]]", "Hi", SnippetContext::email)},
         "[[g]]",
         "com.a",
         "[[g]]"},
        {"no host: only all",
         {pack("[[g]]", "Hi", SnippetContext::email), pack("[[h]]", "H")},
         "[[g]][[h]]",
         std::nullopt,
         "[[g]]H"},
        {"prefix trimmed and lower-cased",
         {pack("[[s]]", "S", SnippetContext::appBundle, " Com.TinySpeck \t")},
         "[[s]]",
         "com.TINYSPECK.slackmacgap",
         "S"},
        {"empty prefix never matches",
         {pack("[[s]]", "S", SnippetContext::appBundle)},
         "[[s]]",
         "com.a",
         "[[s]]"},
        // A decomposed "é" in the text matches the precomposed trigger.
        {"canonically equivalent", {pack("[[caf\u00e9]]", "coffee")}, "[[cafe\u0301]]", "com.a", "coffee"},
        // A text no pack touches keeps its exact bytes, decomposed letters included.
        {"untouched", {pack("[[t]]", "X")}, "cafe\u0301", "com.a", "cafe\u0301"},
    };
    for (const Case& c : cases) {
        // The result is optional, so this also fails when the expander gives up on the text.
        EXPECT_EQ(kExpander.expand(c.packs, c.text, snapshotFor(c.bundle)), c.expected) << c.name;
    }
}

class AppAwareSnippetHookTest : public StorageTest {
  protected:
    // Uses the fixture's storage and log, with the fixed expander so that dates stay predictable.
    AppAwareSnippetHook hook{storage, log, kExpander};
};

TEST_F(AppAwareSnippetHookTest, ExpandsTheDefaultPacksThatSuitTheHost) {
    const WorkflowSnapshot mail = snapshotFor("com.apple.mail", "Mail");
    const WorkflowSnapshot notes = snapshotFor("com.apple.Notes", "Notes");
    // No packs have been saved, so the default ones apply. [[date]] and [[br]] work in Notes,
    // while the greeting, sign-off and thanks need a mail host and otherwise stay as typed.
    EXPECT_EQ(hook.transform("Sent [[date]][[br]]", notes), "Sent Mar 5, 2026\n");
    EXPECT_EQ(hook.transform("[[greeting]] [[signoff]]", mail), "Hi Mail team, Best,");
    EXPECT_EQ(hook.transform("[[greeting]] [[thanks]]", notes), "[[greeting]] [[thanks]]");
    EXPECT_EQ(hook.transform("", mail), "");
}

TEST_F(AppAwareSnippetHookTest, ReadsTheStoredPacksOnEveryCall) {
    const WorkflowSnapshot host = snapshotFor("com.example.editor");
    EXPECT_EQ(hook.transform("[[sig]] [[date]]", host), "[[sig]] Mar 5, 2026");
    storage.saveSnippetPacks({pack("[[sig]]", "Regards from {{appName}}")});
    // The saved list takes the place of the default packs instead of adding to them, so [[date]]
    // is no longer expanded.
    EXPECT_EQ(hook.transform("[[sig]] [[date]]", host), "Regards from Editor [[date]]");
}

TEST_F(AppAwareSnippetHookTest, PacksThatWouldExplodeTheTextLeaveItAsItWasWithAWarning) {
    // Eight packs, each template holding the next trigger eight times: "[[1]]" would become 84 MB.
    std::vector<SnippetPack> chain;
    // Pack n turns its trigger into eight copies of trigger n + 1. Eight packs in list order give
    // 8^8 = 16,777,216 triggers of five characters each.
    for (int n = 1; n <= 8; ++n) {
        std::string eight;
        for (int i = 0; i < 8; ++i) eight += "[[" + std::to_string(n + 1) + "]]";
        chain.push_back(pack("[[" + std::to_string(n) + "]]", eight));
    }
    const WorkflowSnapshot host = snapshotFor("com.example.editor");
    // Within the bound the same chain expands: two packs make 64 triggers of the third.
    const std::optional<std::string> twoPacks = kExpander.expand({chain[0], chain[1]}, "[[1]]", host);
    ASSERT_TRUE(twoPacks);
    // 8 x 8 = 64 copies of [[3]], five characters each, make 320.
    EXPECT_EQ(twoPacks->size(), 64u * 5);
    EXPECT_FALSE(kExpander.expand(chain, "[[1]]", host));

    storage.saveSnippetPacks(chain);
    // The input comes back whole, with no partly expanded text.
    EXPECT_EQ(hook.transform("say [[1]]", host), "say [[1]]");
    const std::vector<PipelineLogEntry> entries = log.recentEntries(10);
    // One warning for the call, not one for each pack. The check also guards the element access
    // below.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].event, "workflow.snippets.growthLimited");
    EXPECT_EQ(entries[0].level, PipelineLogLevel::warning);
    EXPECT_EQ(entries[0].metadata.at("packCount"), PipelineLogValue::integer(8));
}

}  // namespace
}  // namespace parlendo
