/*
 * Drives the log from the outside: calls go in, and the tests read the files or recentEntries() to
 * see what was admitted, when it was written and how files rotate. A call is first checked against
 * the settings, which are cached for up to 5 s. An admitted entry is buffered, and the buffer is
 * written out when it reaches 25 lines, by an explicit flush or by a read. A file found above the
 * size limit after a flush is rotated. The clock is moved by hand, so time limits can be hit
 * exactly. The last test covers how LogSite reads function signatures and needs no log.
 */
#include "diagnostics/PipelineLog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "PipelineLogFixture.h"

namespace parlendo {
namespace {

using PipelineLogTest = PipelineLogFixture;
using V = PipelineLogValue;

// A startUptime below the clock's uptime leads to a positive relativeMs, one above it to a
// negative one.
PipelineLogContext context(double startUptime) {
    return {*Uuid::parse("0E984725-C51C-4BF4-9960-E1C80E27ABA0"),
            startUptime,
            "com.tessaro.parlendo.dev",
            "com.apple.mail",
            "email",
            false};
}

// The line with its random id replaced by "ID".
std::string withoutId(std::string line) {
    const std::string prefix = R"j({"id":")j";
    if (line.starts_with(prefix)) line.replace(prefix.size(), 36, "ID");
    return line;
}

TEST_F(PipelineLogTest, WritesOneJsonLinePerAdmittedCall) {
    // Must stay directly above the call, because the entry records the line of the call and
    // __LINE__ + 1 has to match it.
    const int line = __LINE__ + 1;
    log->info("mac.workflow.event", "workflow", std::nullopt, {}, "handle(event:snapshot:)");
    log->flush();
    const auto written = lines(logFile());
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(
        withoutId(written[0]),
        R"j({"id":"ID","timestamp":"2025-01-01T00:00:00Z","level":"info","source":"com.tessaro.parlendo",)j"
        R"j("category":"workflow","event":"mac.workflow.event","metadata":{},)j"
        R"j("file":"Parlendo\/PipelineLogTest.cpp","function":"handle(event:snapshot:)","line":)j" +
            std::to_string(line) + "}");
    // The id blanked out above is still checked: after the 7 characters of {"id":" come the 36 of
    // a UUID.
    EXPECT_TRUE(Uuid::parse(written[0].substr(7, 36)));
    EXPECT_EQ(contents(logFile()).back(), '\n');
}

TEST_F(PipelineLogTest, CopiesTheContextAndTheCallSite) {
    // This context began 1234.5 ms ago, which is cut to 1234. The next one lies 1.5 ms ahead, and
    // -1.5 is cut to -1, where rounding down would give -2.
    const PipelineLogContext ctx = context(clock.uptime() - 1.2345);
    std::optional<PipelineLogContext> later = context(clock.uptime() + 0.0015);
    later->hostBundleId.reset();
    later->source = "";
    const int line = __LINE__ + 1;
    log->log("pipeline.stop", PipelineLogLevel::error, "pipeline", ctx, "went/wrong",
             {{"n", V::integer(1)}, {"n", V::integer(2)}});
    log->warning("pipeline.later", "pipeline", later, {{"chars", PipelineLogValue::integer(5)}});
    // The clock has not moved, so both entries carry the same timestamp and come back in the order
    // they were logged.
    const auto entries = log->recentEntries(10);
    ASSERT_EQ(entries.size(), 2u);
    const PipelineLogEntry& first = entries[0];
    EXPECT_EQ(first.source, "com.tessaro.parlendo.dev");
    EXPECT_EQ(first.message, "went/wrong");
    EXPECT_EQ(first.sessionId, ctx.sessionId);
    EXPECT_EQ(first.relativeMs, 1234);  // truncated
    EXPECT_EQ(first.hostBundleId, "com.apple.mail");
    EXPECT_EQ(first.formatId, "email");
    EXPECT_EQ(first.metadata,
              (PipelineLogMetadata{{"n", PipelineLogValue::integer(2)}}));  // the last of a repeated key
    EXPECT_EQ(first.file, "Parlendo/PipelineLogTest.cpp");
    // GoogleTest puts the body of a test into a method called TestBody.
    EXPECT_EQ(first.function, "TestBody");
    EXPECT_EQ(first.line, line);
    const PipelineLogEntry& second = entries[1];
    EXPECT_EQ(second.source, "");      // an empty context source is kept, not replaced by the bundle id
    EXPECT_EQ(second.relativeMs, -1);  // toward zero
    EXPECT_FALSE(second.hostBundleId);
    EXPECT_EQ(second.formatId, "email");
}

TEST_F(PipelineLogTest, WithoutBundleIdentifierUsesUnknown) {
    // The missing identifier shows in two places: the file name and the source of an entry logged
    // without a context.
    log = makeLog(std::nullopt);
    log->info("e", "ui", std::nullopt);
    log->flush();
    const auto written = lines(logDirectory() / "pipeline-unknown.jsonl");
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(PipelineLogEntry::decodeJson(written[0]).source, "unknown");
}

TEST_F(PipelineLogTest, SanitizesTheFileNameScalarByScalar) {
    // Letters, also non-ASCII ones, digits, _, - and the combining accent stay, while dot, slash,
    // space and emoji turn into a dash. Replacement goes by code point, so the four bytes of the
    // emoji give a single dash.
    const std::pair<const char*, const char*> cases[] = {
        {"com.tessaro.parlendo", "com-tessaro-parlendo"},
        {"a_b-C9", "a_b-C9"},
        {"\u00dcber.app", "\u00dcber-app"},
        {"e\u0301/x y", "e\u0301-x-y"},
        {"a\U0001F600", "a-"},
        {"..", "--"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(PipelineLog::sanitizedFileComponent(in), out) << in;
}

TEST_F(PipelineLogTest, FlushesAtTwentyFiveLinesOrAfterThreeSeconds) {
    // 24 buffered lines leave no file; the 25th call writes them together.
    for (int i = 0; i < 24; ++i) log->info("e", "ui", std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(logFile()));
    log->info("e", "ui", std::nullopt);
    EXPECT_EQ(lines(logFile()).size(), 25u);

    const double flushedAt = clock.uptime();
    // 23 calls plus the one at 2.999 s leave 24 lines in the buffer, so the file stays at 25. The
    // call at 3.0 s brings the other 25.
    for (int i = 0; i < 23; ++i) log->info("e", "ui", std::nullopt);
    clock.setUptime(flushedAt + 2.999);
    log->info("e", "ui", std::nullopt);
    EXPECT_EQ(lines(logFile()).size(), 25u);
    clock.setUptime(flushedAt + 3.0);
    log->info("e", "ui", std::nullopt);
    EXPECT_EQ(lines(logFile()).size(), 50u);
}

TEST_F(PipelineLogTest, CallsThatAreNotAdmittedDoNotFlush) {
    log->info("buffered", "ui", std::nullopt);
    // 10 s pass and still nothing is written: the debug call is below the default level of info
    // and leaves the buffer alone.
    clock.advance(10);
    log->debug("ignored", "ui", std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(logFile()));
    log->flush();
    ASSERT_EQ(lines(logFile()).size(), 1u);
}

TEST_F(PipelineLogTest, ReadsTheSettingsAtMostEveryFiveSeconds) {
    // At 4.999 s the cached value still admits b; at 5.0 s the stored false is read and c is
    // refused. reloadConfiguration() also runs at 5.0 s, so its value holds until 10.0 s: e at
    // 9.999 s gets through, f does not.
    const double firstRead = clock.uptime();
    log->info("a", "ui", std::nullopt);  // reads the settings: enabled
    defaults.set(PipelineLog::kEnabledKey, false);
    clock.setUptime(firstRead + 4.999);
    log->info("b", "ui", std::nullopt);  // still the cached value
    clock.setUptime(firstRead + 5.0);
    log->info("c", "ui", std::nullopt);  // re-read: disabled

    defaults.set(PipelineLog::kEnabledKey, true);
    log->reloadConfiguration();  // at once, and the next refresh is 5 s after it
    log->info("d", "ui", std::nullopt);
    defaults.set(PipelineLog::kEnabledKey, false);
    clock.setUptime(firstRead + 9.999);
    log->info("e", "ui", std::nullopt);
    clock.setUptime(firstRead + 10.0);
    log->info("f", "ui", std::nullopt);

    std::vector<std::string> events;
    // The log is switched off by now, yet reading back still works.
    for (const auto& entry : log->recentEntries(10)) events.push_back(entry.event);
    EXPECT_EQ(events, (std::vector<std::string>{"a", "b", "d", "e"}));
}

TEST_F(PipelineLogTest, AdmitsEntriesByTheStoredSettings) {
    struct Case {
        std::optional<PropertyValue> enabled;
        std::optional<PropertyValue> minLevel;
        std::vector<std::string> admitted;
    };
    const std::vector<std::string> infoAndUp = {"info", "warning", "error"};
    // Without usable settings the log is on at level info. A minimum level that is not an exact
    // name, such as Warning, the number 2 or an empty text, counts as not set. The switch takes
    // the text NO as off and the number 1 as on.
    const Case cases[] = {
        {std::nullopt, std::nullopt, infoAndUp},
        {std::nullopt, "warning", {"warning", "error"}},
        {std::nullopt, "debug", {"debug", "info", "warning", "error"}},
        {std::nullopt, "Warning", infoAndUp},
        {std::nullopt, 2, infoAndUp},
        {std::nullopt, "", infoAndUp},
        {true, "error", {"error"}},
        {false, std::nullopt, {}},
        {"NO", "debug", {}},
        {1, std::nullopt, infoAndUp},
    };
    for (const auto& c : cases) {
        // Removing both keys keeps the settings of one case from leaking into the next.
        defaults.remove(PipelineLog::kEnabledKey);
        defaults.remove(PipelineLog::kMinLevelKey);
        if (c.enabled) defaults.set(PipelineLog::kEnabledKey, *c.enabled);
        if (c.minLevel) defaults.set(PipelineLog::kMinLevelKey, *c.minLevel);
        // The files are cleared because the old and the new log share them. The new log reads the
        // settings afresh, where the old one could go on using cached values for up to 5 s.
        log->clearLogs();
        log = makeLog();
        for (const auto level : {PipelineLogLevel::debug, PipelineLogLevel::info, PipelineLogLevel::warning,
                                 PipelineLogLevel::error}) {
            // The event is the level's own name, so the events read back can be compared directly
            // with the admitted list.
            log->log(std::string(rawValue(level)), level, "ui", std::nullopt, std::nullopt, {});
        }
        std::vector<std::string> admitted;
        // Equal timestamps: the read-back keeps the file's order.
        for (const auto& entry : log->recentEntries(10)) admitted.push_back(entry.event);
        EXPECT_EQ(admitted, c.admitted) << testing::PrintToString(c.admitted);
    }
}

TEST_F(PipelineLogTest, ForcedFlushCreatesPrivateFolderAndFile) {
    // With an empty buffer the argument decides: false leaves the disk alone, true creates the
    // folder and an empty file.
    log->flushBuffer(false);
    EXPECT_FALSE(std::filesystem::exists(logDirectory()));
    log->flushBuffer(true);
    ASSERT_TRUE(std::filesystem::exists(logFile()));
    EXPECT_EQ(std::filesystem::file_size(logFile()), 0u);
    // The keyword struct is needed because the function stat hides the type of the same name.
    struct stat folder {
    }, file{};
    ASSERT_EQ(::stat(logDirectory().c_str(), &folder), 0);
    ASSERT_EQ(::stat(logFile().c_str(), &file), 0);
    // The mask keeps the permission bits and drops the file type, which st_mode holds as well.
    // Group and others get no access to either.
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
}

// Logs the same entry every time (same site, no context), so every line has the same size.
void logProbe(PipelineLog& log) {
    log.info("probe", "ui", std::nullopt, {}, "probe()");
}

TEST_F(PipelineLogTest, RotatesOnlyAboveTwoMillionBytesAfterTheWrite) {
    logProbe(*log);
    log->flush();
    const auto lineSize = std::filesystem::file_size(logFile());
    for (const std::uintmax_t total : {PipelineLog::kMaxFileBytes, PipelineLog::kMaxFileBytes + 1}) {
        // Filler and probe add up to total: total - lineSize - 1 letters, one line feed, then the
        // lineSize bytes of the probe. The line feed matters, since after an unfinished line the
        // log starts a new one, and the sum would be off by one.
        write(logFile(), std::string(total - lineSize - 1, 'x') + "\n");
        logProbe(*log);
        log->flush();
        const bool rotatedNow = total > PipelineLog::kMaxFileBytes;
        EXPECT_EQ(std::filesystem::exists(rotated(logFile(), 1)), rotatedNow) << total;
        // At exactly the limit the file stays in place; with one byte more the whole of it, probe
        // included, moves to .1.
        EXPECT_EQ(std::filesystem::file_size(rotatedNow ? rotated(logFile(), 1) : logFile()), total);
    }
    EXPECT_EQ(std::filesystem::file_size(logFile()), 0u);
    EXPECT_FALSE(std::filesystem::exists(rotated(logFile(), 2)));
}

TEST_F(PipelineLogTest, RotationShiftsOlderFilesAndDropsTheOldest) {
    // Creates the folder for the files planted below.
    log->flush();
    write(rotated(logFile(), 1), "one");
    write(rotated(logFile(), 2), "two");
    write(rotated(logFile(), 3), "three");
    const std::string big(PipelineLog::kMaxFileBytes + 1, '\n');
    write(logFile(), big);
    // The buffer is empty, but the size is still checked and the files move up: the log to .1, one
    // to .2 and two to .3, while three is gone.
    log->flush();
    EXPECT_EQ(contents(logFile()), "");
    EXPECT_EQ(contents(rotated(logFile(), 1)), big);
    EXPECT_EQ(contents(rotated(logFile(), 2)), "one");
    EXPECT_EQ(contents(rotated(logFile(), 3)), "two");
    EXPECT_FALSE(std::filesystem::exists(rotated(logFile(), 4)));
}

TEST_F(PipelineLogTest, LinesOfAFlushThatCannotWriteAreDiscarded) {
    std::filesystem::create_directories(temp / "support");
    // A plain file with the folder's name makes it impossible to create the folder, so the flush
    // below cannot write. It must not throw either.
    write(temp / "support" / "Parlendo", "a file where the folder belongs");
    log->info("lost", "ui", std::nullopt);
    log->flush();
    std::filesystem::remove(temp / "support" / "Parlendo");
    log->info("kept", "ui", std::nullopt);
    // The obstacle is gone, but lost does not return: the failed flush emptied the buffer instead
    // of keeping its lines for the next attempt.
    const auto entries = log->recentEntries(10);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].event, "kept");
}

TEST_F(PipelineLogTest, RepairsInvalidTextAndDropsNonFiniteNumbers) {
    // NaN has no JSON form, so the entry is dropped as a whole and not just its ratio.
    log->info("bad.number", "ui", std::nullopt, {{"ratio", PipelineLogValue::real(std::nan(""))}});
    // Neither 0xff nor a lone 0xc3, the first half of a two-byte character, is valid UTF-8. Each
    // becomes U+FFFD before it is written; left as they are, they would make the line undecodable
    // when read back.
    log->log("bad.text", PipelineLogLevel::info, "ui", std::nullopt, "ok\xff",
             {{"body", PipelineLogValue::string("\xc3")}});
    const auto entries = log->recentEntries(10);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].event, "bad.text");
    EXPECT_EQ(entries[0].message, "ok\uFFFD");
    EXPECT_EQ(entries[0].metadata.at("body"), PipelineLogValue::string("\uFFFD"));
}

TEST_F(PipelineLogTest, WithoutApplicationSupportNothingIsWritten) {
    log = std::make_unique<PipelineLog>(defaults, clock, std::nullopt, kBundleId);
    EXPECT_FALSE(log->logDirectoryURL());
    // 30 calls go past the 25-line mark, so the write set off by the count is covered as well as
    // the explicit flush.
    for (int i = 0; i < 30; ++i) log->info("e", "ui", std::nullopt);
    log->flush();
    log->clearLogs();
    EXPECT_TRUE(log->logFileURLs().empty());
    EXPECT_TRUE(log->recentEntries(10).empty());
    EXPECT_EQ(log->exportJSONLines(10, 1000), "");
    // The fixture's first log was replaced before it logged anything, so this folder would have to
    // come from the log under test.
    EXPECT_FALSE(std::filesystem::exists(temp / "support"));
}

TEST_F(PipelineLogTest, ConcurrentCallsWriteWholeLines) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop goes on changing it while the threads already
        // run.
        threads.emplace_back([this, t] {
            for (int i = 0; i < 100; ++i) {
                log->info("thread", "ui", std::nullopt,
                          {{"t", PipelineLogValue::integer(t)}, {"i", PipelineLogValue::integer(i)}});
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // 4 threads make 100 calls each. Two writes mixed into one line would not decode and would
    // lower the count, as would a lost entry.
    EXPECT_EQ(log->recentEntries(1000).size(), 400u);
}

TEST(LogSiteTest, DerivesTheFunctionNameFromTheSignature) {
    // The signatures have the form GCC gives them. Return type, qualifiers, template arguments,
    // parameters and a trailing const or [with ...] are stripped. The space inside std::pair<int,
    // int> must not be taken for the one before the name, and a lambda is reported under its
    // enclosing function, here bar.
    const std::pair<const char*, const char*> cases[] = {
        {"void parlendo::Pipeline::start(parlendo::Uuid, std::string)", "start"},
        {"std::vector<std::pair<int, int> > parlendo::f(int)", "f"},
        {"parlendo::Foo::bar()::<lambda(int)>", "bar"},
        {"virtual void parlendo::{anonymous}::X_Test::TestBody()", "TestBody"},
        {"void parlendo::g<int>(int)", "g"},
        {"T ns::Box<T>::get() const [with T = int]", "get"},
        {"int main()", "main"},
    };
    for (const auto& [signature, name] : cases)
        EXPECT_EQ(LogSite::functionNameOf(signature), name) << signature;
}

}  // namespace
}  // namespace parlendo
