/*
 * Checks a defaults store that keeps typed values in memory and saves them as a property list,
 * either before a change returns or on a writer thread. Most tests change values through one store
 * and then open a second one on the same file, so what they compare has been through the disk.
 * Saves are made to fail with a file size limit, and one is cut short by ending a child process.
 * Helpers build binary and XML lists by hand to try damaged, deeply nested and self-multiplying
 * input, which has to end up beside the file under a new name.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/linux/Plist.h"
#include "platform/linux/PlistUserDefaults.h"
#include "support/FakeClock.h"
#include "support/FileSizeLimit.h"
#include "support/TemporaryDirectory.h"

namespace parlendo {
namespace {

namespace stdfs = std::filesystem;

// Numbers beyond the 64-bit range are expected to stop at these two ends when read as integers.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr double kInf = std::numeric_limits<double>::infinity();
using Saving = PlistUserDefaults::Saving;

// The file is not created here, nor is its folder. Some tests point the path elsewhere before
// calling open(), which reads it afresh each time.
class UserDefaultsTest : public ::testing::Test {
  protected:
    std::unique_ptr<PlistUserDefaults> open(Saving saving = Saving::beforeReturning) {
        return std::make_unique<PlistUserDefaults>(file, clock, saving);
    }
    // Sorted because a directory is listed in no fixed order. The tests use it to show that no
    // temporary or moved file is left; the folder must exist, or the iterator throws.
    std::vector<std::string> folderNames() const {
        std::vector<std::string> names;
        for (const auto& entry : stdfs::directory_iterator(file.parent_path())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    TemporaryDirectory temp;
    FakeClock clock;
    stdfs::path file = defaultsDomainFile(temp / "parlendo", "com.tessaro.parlendo");
};

// One stored value and what each of the four typed accessors must make of it.
struct Conversion {
    PropertyValue stored;
    bool boolValue;
    std::int64_t integerValue;
    double doubleValue;
    std::optional<std::string> stringValue;
};

TEST_F(UserDefaultsTest, TypedAccessorsConvertLikeThePlatform) {
    // Strings are read by their leading part, and the accessors differ in how far they go: "1e3"
    // is 1 as an integer, which stops at the digits, but 1000 as a double. "0.5" is false as text,
    // while the number 0.25 is true although its integer is 0. Data, dates, arrays and
    // dictionaries convert to nothing, not even to a string.
    const std::vector<Conversion> table = {
        {"YES", true, 0, 0.0, "YES"},
        {"yes", true, 0, 0.0, "yes"},
        {"tRuE", true, 0, 0.0, "tRuE"},
        {"no", false, 0, 0.0, "no"},
        {"0", false, 0, 0.0, "0"},
        {"12abc", true, 12, 12.0, "12abc"},
        {"  -7 apples", true, -7, -7.0, "  -7 apples"},
        {"+3", true, 3, 3.0, "+3"},
        {"1.9", true, 1, 1.9, "1.9"},
        {"-1.9", true, -1, -1.9, "-1.9"},
        {"0.5", false, 0, 0.5, "0.5"},
        {".25e2x", false, 0, 25.0, ".25e2x"},
        {"1e3", true, 1, 1000.0, "1e3"},
        {"2e", true, 2, 2.0, "2e"},
        {"abc", false, 0, 0.0, "abc"},
        {"", false, 0, 0.0, ""},
        {"99999999999999999999", true, kMax, 1e20, "99999999999999999999"},
        {"-99999999999999999999", true, kMin, -1e20, "-99999999999999999999"},
        {"1e999", true, 1, kInf, "1e999"},
        {"-0.001e-999", false, 0, -0.0, "-0.001e-999"},
        {1.9, true, 1, 1.9, "1.9"},
        {-1.9, true, -1, -1.9, "-1.9"},
        {0.0, false, 0, 0.0, "0"},
        {0.25, true, 0, 0.25, "0.25"},
        {1e300, true, kMax, 1e300, "1e+300"},
        {-1e300, true, kMin, -1e300, "-1e+300"},
        {42, true, 42, 42.0, "42"},
        {0, false, 0, 0.0, "0"},
        {kMin, true, kMin, -9223372036854775808.0, "-9223372036854775808"},
        {true, true, 1, 1.0, "1"},
        {false, false, 0, 0.0, "0"},
        {Bytes{'1'}, false, 0, 0.0, std::nullopt},
        {Date{5.0}, false, 0, 0.0, std::nullopt},
        {PropertyArray{1}, false, 0, 0.0, std::nullopt},
        {PropertyDictionary{{"a", 1}}, false, 0, 0.0, std::nullopt},
    };
    auto defaults = open();
    for (std::size_t i = 0; i < table.size(); ++i) {
        const auto& row = table[i];
        SCOPED_TRACE(testing::Message() << "row " << i);
        defaults->set("k", row.stored);
        EXPECT_EQ(defaults->boolValue("k"), row.boolValue);
        EXPECT_EQ(defaults->integerValue("k"), row.integerValue);
        EXPECT_EQ(defaults->doubleValue("k"), row.doubleValue);
        // EXPECT_EQ holds 0.0 and -0.0 equal, so the sign is compared apart; "-0.001e-999" must
        // keep its minus.
        EXPECT_EQ(std::signbit(defaults->doubleValue("k")), std::signbit(row.doubleValue));
        EXPECT_EQ(defaults->stringValue("k"), row.stringValue);
    }
}

TEST_F(UserDefaultsTest, AbsentKeysAndOtherKindsGiveDefaults) {
    auto defaults = open();
    EXPECT_FALSE(defaults->object("none"));
    EXPECT_FALSE(defaults->boolValue("none"));
    EXPECT_EQ(defaults->integerValue("none"), 0);
    EXPECT_EQ(defaults->doubleValue("none"), 0.0);
    EXPECT_FALSE(defaults->stringValue("none"));
    defaults->set("n", std::nan(""));
    // NaN differs from zero and so counts as true, yet it has no integer and gives 0.
    EXPECT_TRUE(defaults->boolValue("n"));
    EXPECT_EQ(defaults->integerValue("n"), 0);
    defaults->set("s", "text");
    EXPECT_FALSE(defaults->dataValue("s"));
    EXPECT_FALSE(defaults->arrayValue("s"));
    EXPECT_FALSE(defaults->dictionaryValue("s"));
}

TEST_F(UserDefaultsTest, ValuesSurviveReopeningWithTheirKinds) {
    // The values are picked for what a file could blur: the same three bytes as data and as a
    // string, a whole number at both ends of its range, an empty key, and text with markup
    // characters and a carriage return, which an XML reader would turn into a plain line feed if
    // it were written unescaped.
    const PropertyDictionary values = {
        {"bool", true},
        {"max", kMax},
        {"min", kMin},
        {"real", 0.1},
        {"text", "a < b & \"c\"\r\n\tnon-ASCII é 🎙"},
        {"data", Bytes{0x00, 0xff, '<', '>'}},
        {"dataText", Bytes{'a', 'b', 'c'}},
        {"stringText", "abc"},
        {"emptyData", Bytes{}},
        {"date", Date{-123456.0}},
        {"list", PropertyArray{1, "two", PropertyArray{}, PropertyDictionary{}}},
        {"dict", PropertyDictionary{{"inner", PropertyDictionary{{"x", 2.5}}}, {"", "empty key"}}},
    };
    {
        // The inner block closes this store before the file is opened again.
        auto defaults = open();
        for (const auto& [key, value] : values) defaults->set(key, value);
        EXPECT_EQ(defaults->dictionaryRepresentation(), values);
    }
    auto reopened = open();
    EXPECT_EQ(reopened->dictionaryRepresentation(), values);
    EXPECT_EQ(reopened->dataValue("dataText"), (Bytes{'a', 'b', 'c'}));
    EXPECT_FALSE(reopened->stringValue("dataText"));
    EXPECT_FALSE(reopened->dataValue("stringText"));

    const auto xml = fs::readFile(file).value();
    EXPECT_NE(xml.find("<data>"), std::string::npos);
    EXPECT_NE(xml.find("<string>abc</string>"), std::string::npos);
    // Dates count seconds from the start of 2001 in UTC. 123456 s is one day, 10 h 17 min 36 s,
    // and going back that far gives 13:42:24 on 30 December 2000.
    EXPECT_NE(xml.find("<date>2000-12-30T13:42:24Z</date>"), std::string::npos);
    EXPECT_NE(xml.find("<integer>-9223372036854775808</integer>"), std::string::npos);
}

TEST_F(UserDefaultsTest, StoresValuesAsTheFileGivesThemBack) {
    auto defaults = open();
    // Six bytes, with the length given because one of them is NUL. The literal is split so that
    // the b is not read as a further digit of \x01. The two control characters are dropped and the
    // stray 0xFF becomes U+FFFD.
    defaults->set("text", std::string("a\x01"
                                      "b\0c\xff",
                                      6));
    // Whole seconds are kept, rounded down and not toward zero: 10.75 becomes 10 and -0.5 becomes
    // -1. The far date stops at 2147483647.
    defaults->set("date", Date{10.75});
    defaults->set("nested", PropertyArray{Date{-0.5}});
    defaults->set("far", Date{1e12});
    const PropertyDictionary expected = {
        {"text", "abc\xEF\xBF\xBD"},
        {"date", Date{10.0}},
        {"nested", PropertyArray{Date{-1.0}}},
        {"far", Date{2147483647.0}},
    };
    // The store must already answer with the adjusted values before any reload, so a program sees
    // the same before and after a restart.
    EXPECT_EQ(defaults->dictionaryRepresentation(), expected);
    EXPECT_EQ(open()->dictionaryRepresentation(), expected);
}

TEST_F(UserDefaultsTest, EveryWriteIsInTheFileAtOnce) {
    auto defaults = open();
    EXPECT_FALSE(stdfs::exists(file));  // nothing written before the first change
    defaults->set("first", 1);
    EXPECT_EQ(stdfs::status(file.parent_path()).permissions(), stdfs::perms::owner_all);
    EXPECT_EQ(stdfs::status(file).permissions(), stdfs::perms::owner_read | stdfs::perms::owner_write);
    EXPECT_NE(fs::readFile(file)->find("<key>first</key>"), std::string::npos);

    defaults->set("second", 2);
    defaults->remove("first");
    // Removing a key that was not set must do no harm.
    defaults->remove("never-set");
    const auto xml = fs::readFile(file).value();
    EXPECT_EQ(xml.find("<key>first</key>"), std::string::npos);
    EXPECT_NE(xml.find("<key>second</key>"), std::string::npos);
    // The save goes through a temporary file, which must be gone afterwards.
    EXPECT_EQ(folderNames(), std::vector<std::string>{"com.tessaro.parlendo.plist"});
}

TEST_F(UserDefaultsTest, ConcurrentWritersLoseNothing) {
    constexpr int kThreads = 4;
    constexpr int kKeysEach = 25;
    for (const Saving saving : {Saving::beforeReturning, Saving::onWriterThread}) {
        // Clears the result of the round before; in the first round there is no file, and remove
        // just returns false.
        stdfs::remove(file);
        {
            auto defaults = open(saving);
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t) {
                // The thread number is captured by value, since the loop changes t while earlier
                // threads still run.
                threads.emplace_back([&, t] {
                    for (int k = 0; k < kKeysEach; ++k) {
                        defaults->set("key-" + std::to_string(t) + "-" + std::to_string(k), k);
                        // The result does not matter, and the key may not be there yet: this mixes
                        // reads in with the writes.
                        defaults->integerValue("key-0-0");
                    }
                });
            }
            for (auto& thread : threads) thread.join();
        }
        // The threads use different keys, so 4 times 25 gives 100 entries if no write was lost.
        EXPECT_EQ(open()->dictionaryRepresentation().size(), static_cast<std::size_t>(kThreads * kKeysEach));
    }
}

TEST_F(UserDefaultsTest, WriterThreadSavesEveryChangeAndTheFlushWaitsForIt) {
    {
        auto defaults = open(Saving::onWriterThread);
        defaults->set("a", 1);
        defaults->set("b", 2);
        defaults->remove("a");
        // Memory shows the changes at once, whether or not the writer thread has saved them.
        EXPECT_EQ(defaults->dictionaryRepresentation(), (PropertyDictionary{{"b", 2}}));
        // Returns once the changes are saved, so the second store opened next needs no waiting of
        // its own.
        EXPECT_TRUE(defaults->synchronize());
        EXPECT_EQ(open()->dictionaryRepresentation(), (PropertyDictionary{{"b", 2}}));
        EXPECT_EQ(stdfs::status(file).permissions(), stdfs::perms::owner_read | stdfs::perms::owner_write);
        // Left without a flush on purpose: the destructor has to save it.
        defaults->set("c", 3);
    }
    // Closing the domain saved its last change.
    EXPECT_EQ(open()->dictionaryRepresentation(), (PropertyDictionary{{"b", 2}, {"c", 3}}));
    EXPECT_EQ(folderNames(), std::vector<std::string>{"com.tessaro.parlendo.plist"});
}

TEST_F(UserDefaultsTest, WriterThreadFailureIsToldAndLosesNothingSaved) {
    auto defaults = open(Saving::onWriterThread);
    defaults->set("a", 1);
    ASSERT_TRUE(defaults->synchronize());
    {
        // Room for the console's message, captured in a file, but not for the value.
        const FileSizeLimit limit(1024);
        testing::internal::CaptureStderr();
        defaults->set("b", std::string(2048, 'b'));
        // The save runs on the writer thread, so its message can be looked for only after the
        // flush has waited for the attempt.
        EXPECT_FALSE(defaults->synchronize());
        EXPECT_NE(testing::internal::GetCapturedStderr().find("parlendo: cannot save defaults: "),
                  std::string::npos);
    }
    EXPECT_EQ(defaults->stringValue("b"), std::string(2048, 'b'));
    // The file still holds the last good save, as the failed one did not touch it.
    EXPECT_EQ(open()->dictionaryRepresentation(), (PropertyDictionary{{"a", 1}}));
    EXPECT_EQ(folderNames(), std::vector<std::string>{"com.tessaro.parlendo.plist"});
    // A save writes the whole domain, so this change takes the earlier "b" to disk with it.
    defaults->set("c", 3);
    EXPECT_TRUE(defaults->synchronize());
    EXPECT_EQ(open()->dictionaryRepresentation(),
              (PropertyDictionary{{"a", 1}, {"b", std::string(2048, 'b')}, {"c", 3}}));
}

TEST_F(UserDefaultsTest, WriterThreadTriesAFailedSaveAgainWhenClosed) {
    {
        auto defaults = open(Saving::onWriterThread);
        defaults->set("a", 1);
        ASSERT_TRUE(defaults->synchronize());
        {
            // The limit ends with the inner block, before the store is destroyed, so the closing
            // save has room.
            const FileSizeLimit limit(1024);
            testing::internal::CaptureStderr();
            defaults->set("b", std::string(2048, 'b'));
            EXPECT_FALSE(defaults->synchronize());
            // Called to end the capture; the text itself was checked in the test above.
            testing::internal::GetCapturedStderr();
        }
        // Nothing else changes before the program ends.
    }
    EXPECT_EQ(open()->dictionaryRepresentation(),
              (PropertyDictionary{{"a", 1}, {"b", std::string(2048, 'b')}}));
}

TEST_F(UserDefaultsTest, ACrashDuringAWriterThreadSaveLeavesAWholeFile) {
    // Four MiB makes the save long enough for the child to die in the middle of it.
    const PropertyValue before(Bytes(4 << 20, 'a'));
    const PropertyValue after(Bytes(4 << 20, 'b'));
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // The store is opened in the child because threads do not survive a fork. The child leaves
        // through _exit, which runs no destructors: no closing save is made and the parent's
        // temporary folder is not deleted.
        auto defaults = open(Saving::onWriterThread);
        defaults->set("big", before);
        defaults->synchronize();
        // Taken after the flush, so a different stamp later means the second save has replaced the
        // file.
        const fs::Stamp saved = fs::stamp(file);
        defaults->set("big", after);
        // Dies once the second save has begun (its temporary file is there), or has ended.
        while (folderNames().size() < 2 && fs::stamp(file) == saved) {
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const std::optional<PropertyValue> big = open()->object("big");
    // Either value is right, depending on when the child died; a mixture or a missing value is
    // not.
    EXPECT_TRUE(big == before || big == after);
    // The open() above has cleared any temporary the child left behind.
    EXPECT_EQ(folderNames(), std::vector<std::string>{"com.tessaro.parlendo.plist"});
}

// Writes the lowest size bytes of value, highest first: 0x0102 with size 4 gives 00 00 01 02. The
// size must not exceed 8, or the shift would be wider than the value.
void appendBigEndian(std::string& out, std::uint64_t value, int size) {
    for (int i = size - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A reference to object i of a binary list made by binaryList.
std::string ref(std::uint64_t i) {
    std::string out;
    appendBigEndian(out, i, 4);
    return out;
}

// A binary property list of the encoded objects, the first one at the top, with offsets and
// references of four bytes.
std::string binaryList(const std::vector<std::string>& objects) {
    std::string text = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (const auto& object : objects) {
        offsets.push_back(text.size());
        text += object;
    }
    // Noted before the offsets are appended, since the end of the objects is where their table
    // starts.
    const std::uint64_t table = text.size();
    for (std::uint64_t offset : offsets) appendBigEndian(text, offset, 4);
    // The trailer is 32 bytes: six zeros, the sizes of an offset and of a reference (four each,
    // matching ref), then the object count, the index of the top object and the position of the
    // table.
    text += std::string(6, '\0') + "\x04\x04";
    appendBigEndian(text, objects.size(), 8);
    appendBigEndian(text, 0, 8);
    appendBigEndian(text, table, 8);
    return text;
}

// Arrays levels deep, each referring to the next one twice: libplist builds 2^(levels+1) - 1 values.
std::string doublingBinary(std::size_t levels) {
    std::vector<std::string> objects;
    // 0xA2 marks an array of two. With two levels the three objects unfold into 1 + 2 + 4 = 7
    // values, as 2^3 - 1 says.
    for (std::size_t i = 0; i < levels; ++i) objects.push_back("\xA2" + ref(i + 1) + ref(i + 1));
    objects.push_back("\x09");
    return binaryList(objects);
}

// {key: true}, the key in UTF-16 (big-endian) as given.
std::string utf16KeyBinary(const std::string& utf16) {
    // 0xD1 is a dictionary of one pair, key reference first. The key's marker is 0x60 plus its
    // count of 16-bit units, so the two bytes 00 E9 give 0x61. Keys must stay below 15 units,
    // because that count announces a separate length.
    return binaryList({"\xD1" + ref(1) + ref(2), static_cast<char>(0x60 + utf16.size() / 2) + utf16, "\x09"});
}

// Arrays nested levels deep around an empty one, as XML or as a binary list whose objects each
// refer to the next.
std::string nestedXml(std::size_t levels) {
    // The "kept" entry lets a test see that the list was read. At least one level is needed, or
    // "deep" would have no value.
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>kept</key>"
        "<true/><key>deep</key>";
    for (std::size_t i = 0; i < levels; ++i) text += "<array>";
    for (std::size_t i = 0; i < levels; ++i) text += "</array>";
    return text + "</dict></plist>";
}

std::string nestedBinary(std::size_t levels) {
    std::vector<std::string> objects;
    // One array fewer than levels, since the empty one closes the chain: 3 levels give two arrays
    // of one and then 0xA0.
    for (std::size_t i = 0; i + 1 < levels; ++i) objects.push_back("\xA1" + ref(i + 1));
    objects.push_back("\xA0");
    return binaryList(objects);
}

TEST_F(UserDefaultsTest, DamagedFileIsMovedAsideAndDomainStartsEmpty) {
    const std::vector<std::string> table = {"not a property list", "", "<plist version=\"1.0\"><array/></plist>",
                                            // libplist would abort the program on a key holding U+0000.
                                            utf16KeyBinary(std::string("\0\0", 2)),
                                            utf16KeyBinary(std::string("\0a\0\0\0b", 6)),
                                            // Two million values from a few hundred bytes.
                                            doublingBinary(20)};
    for (const std::string& damaged : table) {
        SCOPED_TRACE(testing::PrintToString(damaged));
        // A new folder for each round, because the moved files would otherwise share one name
        // under the still clock.
        TemporaryDirectory folder;
        file = folder / "com.tessaro.parlendo.plist";
        fs::writeAtomically(file, damaged);
        auto defaults = open();
        EXPECT_TRUE(defaults->dictionaryRepresentation().empty());
        const auto aside = folder / "com.tessaro.parlendo.plist.corrupt-20250101T000000Z";
        EXPECT_EQ(fs::readFile(aside), damaged);
        EXPECT_FALSE(stdfs::exists(file));
        // The message has to name both paths, so that a user can find the old settings.
        EXPECT_EQ(defaults->loadProblem(), "defaults file " + file.string() + " is damaged; moved it to " +
                                               aside.string());

        defaults->set("fresh", true);
        // Saving the new domain must not touch the copy that was set aside.
        EXPECT_EQ(fs::readFile(aside), damaged);
        EXPECT_EQ(open()->dictionaryRepresentation(), (PropertyDictionary{{"fresh", true}}));
    }
}

TEST_F(UserDefaultsTest, UnreadableFileIsLeftInPlaceAndNeverWritten) {
    // A folder in the file's place cannot be read as a file, whoever runs the test.
    stdfs::create_directories(file / "inside");
    auto defaults = open();
    EXPECT_EQ(defaults->loadProblem(), "defaults file " + file.string() +
                                           " cannot be read; running on defaults, and changes stay in memory");
    defaults->set("kept", 1);
    EXPECT_EQ(defaults->integerValue("kept"), 1);
    // The change lives in memory but cannot reach the disk, and the flush has to say so.
    EXPECT_FALSE(defaults->synchronize());
    EXPECT_TRUE(stdfs::is_directory(file / "inside"));
    EXPECT_EQ(folderNames(), std::vector<std::string>{"com.tessaro.parlendo.plist"});
}

TEST_F(UserDefaultsTest, OpeningRemovesTheTemporariesOfInterruptedSaves) {
    stdfs::create_directories(file.parent_path());
    fs::writeAtomically(file, nestedXml(1));
    std::ofstream(file.parent_path() / ".com.tessaro.parlendo.plist.tmp-a1B2c3") << "<?xml";
    EXPECT_TRUE(open()->boolValue("kept"));
    EXPECT_EQ(open()->loadProblem(), std::nullopt);
    EXPECT_EQ(folderNames(), std::vector<std::string>{"com.tessaro.parlendo.plist"});
}

TEST_F(UserDefaultsTest, FileNestedTooDeepIsMovedAsideWithoutExhaustingTheStack) {
    // Code that calls itself once per level, in reading or in freeing the values, would run out of
    // stack at this depth.
    for (const std::string& damaged : {nestedXml(300'000), nestedBinary(300'000)}) {
        TemporaryDirectory folder;
        file = folder / "com.tessaro.parlendo.plist";
        fs::writeAtomically(file, damaged);
        EXPECT_TRUE(open()->dictionaryRepresentation().empty());
        EXPECT_EQ(fs::readFile(folder / "com.tessaro.parlendo.plist.corrupt-20250101T000000Z"), damaged);
    }
}

TEST_F(UserDefaultsTest, ListsWithinTheLimitsStillRead) {
    stdfs::create_directories(file.parent_path());
    fs::writeAtomically(file, nestedXml(500));
    EXPECT_TRUE(open()->boolValue("kept"));
    EXPECT_EQ(folderNames(), std::vector<std::string>{"com.tessaro.parlendo.plist"});
    // The binary form of a deep list that libplist reads whole.
    const std::optional<PropertyValue> binary = plist::parse(nestedBinary(200));
    ASSERT_TRUE(binary.has_value());
    EXPECT_TRUE(binary->is<PropertyArray>());
    // A UTF-16 key without U+0000, and shared objects counted within the limit of values.
    EXPECT_EQ(plist::parse(utf16KeyBinary(std::string("\0\xE9", 2))),
              PropertyValue(PropertyDictionary{{"\xC3\xA9", true}}));
    // Fourteen levels unfold into 2^15 - 1 = 32767 values, which is accepted; the twenty levels
    // used above give about two million and are refused.
    EXPECT_TRUE(plist::parse(doublingBinary(14)).has_value());
}

TEST_F(UserDefaultsTest, FailedWriteKeepsChangeAndSavesItWithTheNext) {
    auto defaults = open();
    defaults->set("a", 1);
    {
        // Eight bytes are too few for any property list, so the save fails whatever it holds.
        const FileSizeLimit limit(8);
        defaults->set("b", 2);
        EXPECT_EQ(defaults->integerValue("b"), 2);
        EXPECT_FALSE(defaults->synchronize());
    }
    EXPECT_EQ(open()->dictionaryRepresentation(), (PropertyDictionary{{"a", 1}}));
    EXPECT_EQ(folderNames(), std::vector<std::string>{"com.tessaro.parlendo.plist"});
    // With the limit gone the flush alone saves "b", without a new change to set it off.
    EXPECT_TRUE(defaults->synchronize());
    EXPECT_EQ(open()->dictionaryRepresentation(), (PropertyDictionary{{"a", 1}, {"b", 2}}));
    defaults->set("c", 3);
    EXPECT_EQ(open()->dictionaryRepresentation(), (PropertyDictionary{{"a", 1}, {"b", 2}, {"c", 3}}));
}

TEST(DefaultsDomainFileTest, NamesAFileInTheFolderOnly) {
    EXPECT_EQ(defaultsDomainFile("/cfg/parlendo", "com.tessaro.parlendo"),
              "/cfg/parlendo/com.tessaro.parlendo.plist");
    EXPECT_EQ(defaultsDomainFile("/cfg/parlendo", "group.com.tessaro.parlendo"),
              "/cfg/parlendo/group.com.tessaro.parlendo.plist");
    // These would leave the folder, hide the file or name none. The last is given its length
    // because a C path would end at the NUL and quietly become "a".
    for (const std::string& bad :
         std::vector<std::string>{"", ".", "..", ".hidden", "../escape", "a/b", std::string("a\0b", 3)}) {
        EXPECT_THROW(defaultsDomainFile("/cfg/parlendo", bad), std::invalid_argument) << bad;
    }
}

}  // namespace
}  // namespace parlendo
