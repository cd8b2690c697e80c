#include <gtest/gtest.h>

#include "views/model/ClipCardContent.h"
#include "views/model/ClipList.h"
#include "views/model/ClipListLayout.h"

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
    } cases[] = {{-60, 61}, {0, 1},       {0.25, 0.75}, {5.5, 0.5}, {59.5, 0.5},    {60, 60},       {119, 1},
                 {3599, 1}, {3600, 3600}, {5000, 2200}, {86399, 1}, {86400, 86400}, {200000, 59200}};
    for (const auto& c : cases) {
        const Date now{stamp.secondsSinceReference + c.elapsed};
        const std::optional<double> wait = ClipCardContent::untilElapsedTextChanges(stamp, now);
        ASSERT_TRUE(wait) << c.elapsed;
        EXPECT_NEAR(*wait, c.wait, 1e-6) << c.elapsed;
        const std::string before = ClipCardContent::elapsedText(stamp, now);
        EXPECT_EQ(ClipCardContent::elapsedText(stamp, Date{now.secondsSinceReference + *wait - 0.01}), before)
            << c.elapsed;
        EXPECT_NE(ClipCardContent::elapsedText(stamp, Date{now.secondsSinceReference + *wait}), before)
            << c.elapsed;
    }
    EXPECT_EQ(ClipCardContent::untilElapsedTextChanges(Date{std::nan("")}, stamp), std::nullopt);
}

// Rows sit one under the other with the spacing between; a measured height is kept per clip, width
// and expanded state, and survives a new list holding the same clip.
TEST(ClipListLayoutTest, PlacesRowsAndKeepsMeasuredHeightsPerWidthAndState) {
    const std::vector<TranscriptionEntry> clips = {clip("a", "a"), clip("b", "b"), clip("c", "c"),
                                                   clip("d", "d")};
    ClipListLayout layout(8);
    layout.setEstimate(50);
    layout.setWidth(400);
    layout.setClips(clips);
    EXPECT_EQ(layout.totalHeight(), 4 * 50 + 3 * 8);
    layout.setMeasured(1, 100);
    EXPECT_EQ(layout.top(2), 50 + 8 + 100 + 8);
    EXPECT_EQ(layout.totalHeight(), 3 * 50 + 100 + 3 * 8);
    const struct {
        int top, bottom;
        std::size_t first, end;
    } spans[] = {{0, 1, 0, 1},   {0, 58, 0, 1},    {0, 59, 0, 2},   {57, 60, 0, 2},
                 {58, 59, 1, 2}, {160, 300, 1, 4}, {400, 500, 3, 4}};
    for (const auto& span : spans) {
        const ClipListLayout::Rows rows = layout.rowsBetween(span.top, span.bottom);
        EXPECT_EQ(rows.first, span.first) << span.top << "-" << span.bottom;
        EXPECT_EQ(rows.end, span.end) << span.top << "-" << span.bottom;
    }

    // Expanded, the clip is another height; collapsed again, the known one.
    layout.setExpanded(clips[1].id);
    EXPECT_FALSE(layout.isMeasured(1));
    EXPECT_EQ(layout.height(1), 50);
    layout.setMeasured(1, 300);
    layout.setExpanded(std::nullopt);
    EXPECT_EQ(layout.height(1), 100);
    // Another width knows nothing yet; the first one's heights come back with it.
    layout.setWidth(300);
    EXPECT_FALSE(layout.isMeasured(1));
    layout.setWidth(400);
    EXPECT_TRUE(layout.isMeasured(1));
    // A new clip on top: the known clip keeps its height in its new row.
    std::vector<TranscriptionEntry> more = clips;
    more.insert(more.begin(), clip("new", "new"));
    layout.setClips(more);
    EXPECT_EQ(layout.height(2), 100);
    EXPECT_EQ(layout.meanCollapsedHeight(), 100);
    EXPECT_EQ(layout.rowOf(clips[3].id), 4u);
}

}  // namespace
}  // namespace parlendo
