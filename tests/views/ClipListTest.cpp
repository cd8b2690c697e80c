#include <gtest/gtest.h>

#include "views/model/ClipCardContent.h"
#include "views/model/ClipList.h"
#include "views/model/ClipListLayout.h"
#include "views/model/ClipSearch.h"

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

std::vector<std::string> found(ClipSearch& search, const std::vector<TranscriptionEntry>& history,
                               const std::string& query) {
    std::vector<std::string> result;
    for (const std::size_t row : search.rows(history, query)) result.push_back(history[row].formattedText);
    return result;
}

TEST(ClipListTest, FiltersOnTheTextsIgnoringCaseAndKeepsTheOrder) {
    const std::vector<TranscriptionEntry> history = {
        clip("Send the EMAIL", "send the email"), clip("", "raw email here"),
        clip("Formal letter", "formal letter", "email", "Email"), clip("an email again", "x")};
    ClipSearch search;
    EXPECT_EQ(found(search, history, " Email \n"),
              (std::vector<std::string>{"Send the EMAIL", "", "an email again"}));
    EXPECT_EQ(search.rows(history, " \n\t").size(), history.size());
    EXPECT_TRUE(search.rows(history, "zebra").empty());
    EXPECT_EQ(ClipList::emptyState(false, true), ClipList::EmptyState::noMatch);
    EXPECT_EQ(ClipList::emptyState(true, true), ClipList::EmptyState::noClips);
    EXPECT_EQ(ClipList::emptyState(false, false), ClipList::EmptyState::none);
}

// The search keeps what it folded and found for the next query: typing on narrows what was found,
// taking letters back searches the whole history again, and clips put in front of the history are
// searched while the others keep their rows.
TEST(ClipListTest, ASearchKeptAcrossKeystrokesAndNewClipsFindsWhatAFreshOneFinds) {
    std::vector<TranscriptionEntry> history = {clip("Quarterly plan", "quarterly plan"),
                                               clip("Quick note", "quick"), clip("Stra\u00dfe", "strasse"),
                                               clip("", "QUARTERLY raw"), clip("the plan", "plan")};
    ClipSearch kept;
    const auto agrees = [&](const std::string& query) {
        ClipSearch fresh;
        EXPECT_EQ(found(kept, history, query), found(fresh, history, query)) << query;
    };
    for (const char* query : {"q", "qu", "qua", "quar", " quar ", "qua", "q", "", "STRASS", "strass", "plan"})
        agrees(query);
    EXPECT_EQ(found(kept, history, "quar"), (std::vector<std::string>{"Quarterly plan", ""}));

    // Two clips in front, the oldest dropped, as the history's limit does; then the query again.
    kept.rows(history, "plan");
    history.insert(history.begin(), {clip("New plan", "new plan"), clip("Other", "other")});
    history.pop_back();
    kept.shift(history, 2, 1);
    EXPECT_EQ(found(kept, history, "plan"), (std::vector<std::string>{"New plan", "Quarterly plan"}));
    for (const char* query : {"pla", "", "quick", "o"}) agrees(query);

    // A change it is told of wrongly leaves it to search afresh.
    history.erase(history.begin());
    kept.shift(history, 1, 0);
    agrees("plan");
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
    // A structure without a name of its own is named by its identifier, each word capitalised.
    for (const auto& [id, label] :
         {std::pair{"my custom", "My Custom"}, std::pair{"mY cUSTOM\tid2 x", "My Custom\tId2 X"},
          std::pair{"\u00e9LAN vital", "\u00c9lan Vital"}, std::pair{"", ""}})
        EXPECT_EQ(ClipCardContent::of(clip("x", "x", id), false).formatLabel, label) << id;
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
    layout.setClips(clips, {0, 1, 2, 3});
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
    layout.setClips(more, {0, 1, 2, 3, 4});
    EXPECT_EQ(layout.height(2), 100);
    EXPECT_EQ(layout.meanCollapsedHeight(), 100);
    EXPECT_EQ(layout.rowOf(clips[3].id), 4u);

    // Another clip in front of the history, the oldest shown dropped: the rest move down a row with
    // their heights. Told of a change wrongly, it reckons every row again from what it knows.
    std::vector<TranscriptionEntry> grown = more;
    grown.insert(grown.begin(), clip("newest", "newest"));
    layout.setMeasured(0, 70);
    layout.addInFront(grown, {0, 1, 2, 3, 4}, 1, 1);
    EXPECT_EQ(layout.count(), 5u);
    EXPECT_EQ(layout.clip(0).formattedText, "newest");
    EXPECT_EQ(layout.clip(4).formattedText, "c");
    EXPECT_EQ(layout.height(0), 50);
    EXPECT_EQ(layout.height(1), 70);
    EXPECT_EQ(layout.height(3), 100);
    EXPECT_EQ(layout.totalHeight(), 3 * 50 + 70 + 100 + 4 * 8);
    layout.addInFront(grown, {1, 2, 3}, 2, 0);
    EXPECT_EQ(layout.count(), 3u);
    EXPECT_EQ(layout.height(0), 70);
    EXPECT_EQ(layout.height(2), 100);
}

}  // namespace
}  // namespace parlendo
