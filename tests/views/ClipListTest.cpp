#include <gtest/gtest.h>

#include "views/model/ClipCardContent.h"
#include "views/model/ClipList.h"

namespace parlendo {
namespace {

TranscriptionEntry clip(std::string formatted, std::string raw, std::string formatId = "text",
                        std::optional<std::string> formatName = std::nullopt) {
    TranscriptionEntry entry;
    entry.id = Uuid::random();
    entry.formattedText = std::move(formatted);
    entry.rawText = std::move(raw);
    entry.formatId = std::move(formatId);
    entry.formatName = std::move(formatName);
    return entry;
}

std::vector<std::string> texts(const std::vector<TranscriptionEntry>& entries) {
    std::vector<std::string> result;
    for (const auto& entry : entries) result.push_back(entry.formattedText);
    return result;
}

TEST(ClipListTest, FiltersOnTheTextsIgnoringCaseAndKeepsTheOrder) {
    const std::vector<TranscriptionEntry> history = {
        clip("Send the EMAIL", "send the email"), clip("", "raw email here"),
        clip("Formal letter", "formal letter", "email", "Email"), clip("an email again", "x")};
    EXPECT_EQ(texts(ClipList::filtered(history, " Email \n")),
              (std::vector<std::string>{"Send the EMAIL", "", "an email again"}));
    EXPECT_EQ(ClipList::filtered(history, " \n\t").size(), history.size());
    const auto none = ClipList::filtered(history, "zebra");
    EXPECT_EQ(ClipList::emptyState(history, none), ClipList::EmptyState::noMatch);
    EXPECT_EQ(ClipList::emptyState({}, {}), ClipList::EmptyState::noClips);
    EXPECT_EQ(ClipList::emptyState(history, history), ClipList::EmptyState::none);
}

TEST(ClipCardContentTest, LabelSymbolAndWordsFollowTheEntryAndTheRawSwitch) {
    const TranscriptionEntry entry = clip("One  two\n\nthree.", "one two three four", "formal");
    ClipCardContent content = ClipCardContent::of(entry, false);
    EXPECT_EQ(content.formatLabel, "Formal");
    EXPECT_EQ(content.formatSymbol, "doc.text");
    EXPECT_EQ(content.wordCount, "3w");
    EXPECT_EQ(content.rawSwitchLabel, "Raw");
    content = ClipCardContent::of(entry, true);
    EXPECT_EQ(content.displayedText, "one two three four");
    EXPECT_EQ(content.preview, "One  two\n\nthree.");
    EXPECT_EQ(content.wordCount, "4w");
    EXPECT_EQ(content.rawSwitchLabel, "Formatted");

    EXPECT_EQ(ClipCardContent::of(clip("", "raw"), false).wordCount, "0w");
    EXPECT_EQ(ClipCardContent::of(clip("x", "x", "my custom"), false).formatLabel, "My Custom");
    EXPECT_EQ(ClipCardContent::of(clip("x", "x", "my custom"), false).formatSymbol, "sparkles");
    EXPECT_EQ(ClipCardContent::of(clip("x", "x", "notes", "Meeting"), false).formatLabel, "Meeting");
}

TEST(ClipCardContentTest, ElapsedTimeText) {
    const Date now{1000000};
    EXPECT_EQ(ClipCardContent::elapsedText(Date{now.secondsSinceReference - 5}, now), "5 sec. ago");
    EXPECT_EQ(ClipCardContent::elapsedText(Date{now.secondsSinceReference - 300}, now), "5 min. ago");
    EXPECT_EQ(ClipCardContent::elapsedText(Date{now.secondsSinceReference - 7200}, now), "2 hr. ago");
    EXPECT_EQ(ClipCardContent::elapsedText(Date{now.secondsSinceReference - 86400}, now), "1 day ago");
    // A clip stamped in the future, or with no usable time, reads as just made.
    EXPECT_EQ(ClipCardContent::elapsedText(Date{now.secondsSinceReference + 60}, now), "0 sec. ago");
    EXPECT_EQ(ClipCardContent::elapsedText(Date{std::nan("")}, now), "0 sec. ago");
}

// The wait until the text changes is exactly as long as the text stays the same: not a moment
// earlier (a wasted wake-up), not later (a stale text).
TEST(ClipCardContentTest, TheElapsedTextChangesExactlyWhenItsWaitEnds) {
    const Date stamp{1000000};
    const struct {
        double elapsed;
        double wait;
    } cases[] = {{-60, 61}, {0, 1}, {0.25, 0.75}, {5.5, 0.5}, {59.5, 0.5}, {60, 60},   {119, 1},
                 {3599, 1}, {3600, 3600}, {5000, 2200}, {86399, 1}, {86400, 86400}, {200000, 59200}};
    for (const auto& c : cases) {
        const Date now{stamp.secondsSinceReference + c.elapsed};
        const std::optional<double> wait = ClipCardContent::untilElapsedTextChanges(stamp, now);
        ASSERT_TRUE(wait) << c.elapsed;
        EXPECT_NEAR(*wait, c.wait, 1e-6) << c.elapsed;
        const std::string before = ClipCardContent::elapsedText(stamp, now);
        EXPECT_EQ(ClipCardContent::elapsedText(stamp, Date{now.secondsSinceReference + *wait - 0.01}), before)
            << c.elapsed;
        EXPECT_NE(ClipCardContent::elapsedText(stamp, Date{now.secondsSinceReference + *wait}), before) << c.elapsed;
    }
    EXPECT_EQ(ClipCardContent::untilElapsedTextChanges(Date{std::nan("")}, stamp), std::nullopt);
}

}  // namespace
}  // namespace parlendo
