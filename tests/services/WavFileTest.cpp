/*
 * Checks the WAV encoder from header to Base64 text. Most tests encode samples with encodeWAV,
 * read the whole file through bytesOf and compare single bytes or header fields. That whole read
 * also serves as the reference for partial reads and for the text forms, so a fault in it would
 * show first in the test that spells out a small file byte by byte.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "services/WavFile.h"
#include "support/Base64.h"
#include "support/Bytes.h"

namespace parlendo {
namespace {

Bytes bytesOf(const WavFile& wav) {
    Bytes bytes(wav.size());
    wav.read(0, bytes.data(), bytes.size());
    return bytes;
}

// Header numbers are stored low byte first: 80 3E 00 00 is 0x3E80, or 16000. The top byte is made
// unsigned before its shift, since a value from 0x80 up would otherwise run into the sign bit of
// int.
std::uint32_t uint32At(const Bytes& bytes, std::size_t offset) {
    return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
           static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

TEST(WavFileTest, WritesTheHeaderAndSamplesOfASmallFile) {
    const std::vector<float> samples{0.0f, 1.0f, -1.0f};
    const std::optional<WavFile> wav = encodeWAV(samples, 16000.0);
    ASSERT_TRUE(wav);
    // The last sample, -1.0, becomes 0x8001, which is -32767: the scale is 32767 on both sides of
    // zero.
    const Bytes expected{'R',  'I',  'F',  'F',  42,   0,    0,   0,   'W', 'A', 'V', 'E',
                         'f',  'm',  't',  ' ',                       // RIFF size 36 + 6
                         16,   0,    0,    0,    1,    0,    1,   0,  // PCM, mono
                         0x80, 0x3E, 0,    0,    0x00, 0x7D, 0,   0,  // 16000 Hz, 32000 B/s
                         2,    0,    16,   0,    'd',  'a',  't', 'a', 6,   0,   0,   0,  // data size 6
                         0x00, 0x00, 0xFF, 0x7F, 0x01, 0x80};
    EXPECT_EQ(bytesOf(*wav), expected);
}

TEST(WavFileTest, EmptyInputIsTheHeaderAlone) {
    const std::optional<WavFile> wav = encodeWAV({}, 16000.0);
    ASSERT_TRUE(wav);
    const Bytes bytes = bytesOf(*wav);
    ASSERT_EQ(bytes.size(), 44u);
    EXPECT_EQ(uint32At(bytes, 4), 36u);
    EXPECT_EQ(uint32At(bytes, 40), 0u);
}

TEST(WavFileTest, SizesFollowTheSampleCount) {
    const std::vector<float> samples(16000, 0.25f);
    const Bytes bytes = bytesOf(*encodeWAV(samples, 16000.0));
    EXPECT_EQ(bytes.size(), 32'044u);
    EXPECT_EQ(uint32At(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(uint32At(bytes, 40), bytes.size() - 44);
}

// Samples are limited to -1..1, multiplied by 32767 and cut toward zero, so 0.5 gives 16383.5 and
// then 16383, and -0.5 gives -16383. NaN counts as full positive scale. Rounding instead of
// cutting would break the 0.5, 0.25 and 0.00002 cases.
TEST(WavFileTest, ConvertsSamplesByTruncatingTheSinglePrecisionProduct) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    const struct {
        float sample;
        std::int16_t value;
    } cases[] = {
        {1.0f, 32767},
        {2.0f, 32767},
        {nan, 32767},
        {infinity, 32767},
        {-1.0f, -32767},
        {-3.5f, -32767},
        {-infinity, -32767},
        {0.5f, 16383},
        {-0.5f, -16383},
        {0.25f, 8191},
        {0.00002f, 0},
        {-0.0f, 0},
        {std::nextafter(1.0f, 0.0f), 32766},  // 32766.998046875
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WavFile::pcmValue(c.sample), c.value) << c.sample;
    }
    const std::vector<float> samples{0.5f, -0.5f};
    const Bytes bytes = bytesOf(*encodeWAV(samples, 16000.0));
    // 16383 is 0x3FFF and -16383 is 0xC001, each stored low byte first.
    EXPECT_EQ(Bytes(bytes.begin() + 44, bytes.end()), (Bytes{0xFF, 0x3F, 0x01, 0xC0}));
}

TEST(WavFileTest, ConvertsEveryPositionOfALongRunAsASingleSampleIs) {
    // Samples are converted several at a time; each special value in turn at every position of a
    // run that also ends in a partial step, read whole and from an odd byte.
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                              -std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              1.0f,
                              -1.0f,
                              std::nextafter(1.0f, 0.0f),
                              std::nextafter(-1.0f, 0.0f),
                              -1.5f,
                              -0.0f,
                              std::numeric_limits<float>::denorm_min(),
                              0.3f};
    for (const float special : specials) {
        // With 19 samples, steps of 2, 4, 8 or 16 all leave a remainder, so the special value
        // passes through both full steps and the tail.
        for (std::size_t at = 0; at < 19; ++at) {
            std::vector<float> samples(19, 0.123f);
            samples[at] = special;
            const WavFile wav = *encodeWAV(samples, 16000.0);
            const Bytes bytes = bytesOf(wav);
            const auto value = static_cast<std::uint16_t>(WavFile::pcmValue(special));
            EXPECT_EQ(bytes[44 + 2 * at] | bytes[45 + 2 * at] << 8, value) << special << " at " << at;
            // Byte 45 is the high half of the first sample, so this read is out of step with the
            // sample pairs throughout.
            Bytes fromOdd(bytes.size() - 45);
            wav.read(45, fromOdd.data(), fromOdd.size());
            EXPECT_EQ(fromOdd, Bytes(bytes.begin() + 45, bytes.end())) << special << " at " << at;
        }
    }
}

TEST(WavFileTest, TruncatesTheRateAndRefusesRatesOutsideTheHeaderFields) {
    const std::vector<float> samples{0.0f};
    const Bytes bytes = bytesOf(*encodeWAV(samples, 16000.7));
    EXPECT_EQ(uint32At(bytes, 24), 16000u);
    EXPECT_EQ(uint32At(bytes, 28), 32000u);
    // Cutting comes before the range check: -0.9 becomes 0 and passes, while -1.0 below is
    // refused.
    EXPECT_EQ(uint32At(bytesOf(*encodeWAV(samples, -0.9)), 24), 0u);
    // The byte rate is twice the sample rate. 2147483647 doubles to 4294967294, which still fits
    // 32 bits; 2147483648 would double to 2^32.
    EXPECT_EQ(uint32At(bytesOf(*encodeWAV(samples, 2147483647.9)), 28), 4294967294u);

    for (const double rate : {std::nan(""), std::numeric_limits<double>::infinity(), -1.0, 2147483648.0}) {
        EXPECT_FALSE(encodeWAV(samples, rate)) << rate;
    }
}

TEST(WavFileTest, RefusesMoreSamplesThanTheRiffSizeCanCount) {
    // The size is 36 + 2 bytes a sample, so one sample more would give 4,294,967,296, one past
    // what 32 bits hold. The check takes a count, which spares the test from allocating the
    // samples.
    EXPECT_TRUE(WavFile::withinLimits(WavFile::kMaxSamples, 16000.0));  // RIFF size 4,294,967,294
    EXPECT_FALSE(WavFile::withinLimits(WavFile::kMaxSamples + 1, 16000.0));
}

TEST(WavFileTest, ReadsAnyRangeAsTheWholeFileHasIt) {
    std::vector<float> samples;
    for (int i = 0; i < 40; ++i) samples.push_back(static_cast<float>(i - 20) / 21.0f);
    const WavFile wav = *encodeWAV(samples, 8000.0);
    const Bytes whole = bytesOf(wav);
    // The offsets lie on both sides of byte 44, where the samples start, and include odd ones that
    // split a sample. 43 + 2, for example, takes the last header byte and the first sample byte.
    for (std::size_t offset : {0u, 1u, 43u, 44u, 45u, 50u, 51u}) {
        for (std::size_t count : {0u, 1u, 2u, 3u, 37u}) {
            if (offset + count > whole.size()) continue;
            Bytes part(count);
            wav.read(offset, part.data(), count);
            EXPECT_EQ(part, Bytes(whole.begin() + offset, whole.begin() + offset + count))
                << offset << "+" << count;
        }
    }
}

TEST(WavFileTest, Base64TextsMatchTheFileBytes) {
    // Long enough to span several base64 steps, and with values whose encoding holds "/".
    std::vector<float> samples;
    for (int i = 0; i < 20'000; ++i)
        samples.push_back(std::sin(static_cast<float>(i) * 0.37f) * (i % 7 == 0 ? -1.0f : 0.9f));
    const WavFile wav = *encodeWAV(samples, 16000.0);
    const Bytes bytes = bytesOf(wav);
    const std::string expected = base64Encode(bytes.data(), bytes.size());
    // Guards the test data: if changed samples no longer produced a slash, the comparisons below
    // would pass without covering that character.
    ASSERT_NE(expected.find('/'), std::string::npos);

    std::string plain = "prefix";
    wav.appendBase64(plain);
    EXPECT_EQ(plain, "prefix" + expected);
    EXPECT_EQ(wav.base64Length(), expected.size());

    // Any range of the text, as a transport reads it part by part: starting inside a group, across
    // the header, across steps of the conversion, and up to the padded end.
    const std::size_t size = expected.size();
    // Four characters carry three bytes, so characters 56 to 59 mix the last two header bytes with
    // the first sample byte; 2 + 58 ends right after that group and 59 + 1 takes its last
    // character.
    for (const auto& [offset, count] : std::vector<std::pair<std::size_t, std::size_t>>{
             {0, size}, {1, 2}, {2, 58}, {59, 1}, {3, 16'387}, {16'383, 5}, {size - 3, 3}, {size - 1, 1}}) {
        // A question mark is no Base64 character, so a position left unwritten shows up in the
        // comparison.
        std::string part(count, '?');
        wav.readBase64(offset, part.data(), count);
        EXPECT_EQ(part, expected.substr(offset, count)) << offset << "+" << count;
    }
}

}  // namespace
}  // namespace parlendo
