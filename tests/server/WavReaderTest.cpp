/*
 * Checks readWav against files from makeWav, first valid ones and then ones with a single thing
 * wrong. The faulty files are mostly patched copies of a good one, so the other fields stay
 * consistent and the expected message can only come from the intended check.
 */
#include "server/WavReader.h"

#include <gtest/gtest.h>

#include <string>

#include "server/WavFixture.h"

namespace parlendo::standin {
namespace {

using testing::makeWav;
using testing::WavSpec;

TEST(WavReaderTest, ReadsSamplesOfAPcmFile) {
    // With the extra chunk between fmt and data, the reader has to skip it and its padding byte to
    // find the same samples.
    for (const bool extraChunk : {false, true}) {
        const WavAudio audio = readWav(makeWav({.extraChunk = extraChunk}));
        EXPECT_EQ(audio.sampleRate, 16000u);
        EXPECT_EQ(audio.channels, 1u);
        EXPECT_EQ(audio.samples, (std::vector<std::int16_t>{0, 1, -1, 32767, -32768}));
    }
    const WavAudio stereo = readWav(makeWav({.channels = 2, .rate = 44100, .samples = {1, 2, 3, 4}}));
    EXPECT_EQ(stereo.channels, 2u);
    EXPECT_EQ(stereo.sampleRate, 44100u);
    EXPECT_EQ(readWav(makeWav({.samples = {}})).samples.size(), 0u);
}

TEST(WavReaderTest, NamesWhatIsWrongWithAFile) {
    const Bytes good = makeWav({});
    auto changed = [&good](std::size_t at, std::uint8_t value) {
        Bytes copy = good;
        copy[at] = value;
        return copy;
    };
    struct Case {
        std::string what;
        Bytes bytes;
        std::string message;
    };
    // Offsets refer to the default 54-byte file. Byte 28 is the low byte of the byte rate, so
    // 32000 becomes 32001; byte 40 is the low byte of the data size, so 10 becomes 255.
    const std::vector<Case> cases = {
        {"empty", {}, "not a RIFF/WAVE file"},
        {"not RIFF", changed(0, 'X'), "not a RIFF/WAVE file"},
        {"cut short", Bytes(good.begin(), good.end() - 2), "the RIFF size says 54 bytes; the file has 52"},
        {"float samples", makeWav({.format = 3, .bits = 32}), "audio format 3 is not integer PCM"},
        {"8-bit samples", makeWav({.bits = 8}), "8 bits per sample; 16 expected"},
        {"no channels", makeWav({.channels = 0}), "the file has no channels"},
        {"wrong byte rate", changed(28, 0x01), "byte rate 32001 does not match 16000 Hz"},
        {"data past the end", changed(40, 0xFF), "the data chunk runs past the end"},
        {"odd data size",
         [&] {
             // Four stereo samples take 8 bytes in frames of 4. A size of 6 stays inside the file
             // but ends halfway through the second frame.
             Bytes copy = makeWav({.channels = 2, .samples = {1, 2, 3, 4}});
             copy[40] = 6;
             return copy;
         }(),
         "the data chunk ends inside a sample frame"},
        {"no data chunk",
         [&] {
             // Keeps the 36 bytes up to the end of fmt. The RIFF size is set to 36 - 8 = 28, or
             // the size check would fail first.
             Bytes copy(good.begin(), good.begin() + 36);
             copy[4] = 28;
             return copy;
         }(),
         "the file has no data chunk"},
        {"data before fmt",
         [&] {
             Bytes copy = good;
             // The data chunk takes 18 bytes and fmt 24, so swapped they fill the same space. Both
             // copies read from good, so neither overwrites the other's source.
             std::copy(good.begin() + 12, good.begin() + 36, copy.begin() + 12 + 18);  // fmt after data
             std::copy(good.begin() + 36, good.end(), copy.begin() + 12);
             return copy;
         }(),
         "the data chunk comes before the fmt chunk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            readWav(c.bytes);
            // Reached only when readWav did not throw; without it such a case would pass
            // unnoticed.
            ADD_FAILURE() << "read without error";
        } catch (const WavError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

}  // namespace
}  // namespace parlendo::standin
