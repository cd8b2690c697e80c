#include "services/WavJsonBody.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/Base64.h"
#include "support/Bytes.h"

namespace parlendo {
namespace {

std::string readWhole(const WavJsonBody& body, std::size_t partSize) {
    std::string text(body.size(), '?');
    for (std::size_t offset = 0; offset < text.size(); offset += partSize)
        body.read(offset, std::span<char>(text.data() + offset, std::min(partSize, text.size() - offset)));
    return text;
}

TEST(WavJsonBodyTest, StreamsTheTextOfTheWholeFileEncodedAtOnce) {
    // Sample counts whose files end with each padding, below and beyond a vector step and a
    // conversion step; the body read in parts of every small size and a few larger ones, and split
    // in two at every offset.
    const std::string head = R"({"mimeType":"audio\/wav","audioBase64":")";
    for (const std::size_t count : {0u, 1u, 2u, 3u, 7u, 8u, 9u, 17u, 6'143u, 6'144u, 6'145u, 20'001u}) {
        std::vector<float> samples(count);
        for (std::size_t i = 0; i < count; ++i)
            samples[i] = std::sin(static_cast<float>(i) * 0.71f) * (i % 5 == 0 ? 1.2f : 0.97f);
        const WavFile wav = *encodeWAV(samples, 16000.0);
        Bytes file(wav.size());
        wav.read(0, file.data(), file.size());
        const std::string expected = head + base64Encode(file.data(), file.size()) + "\"}";
        const WavJsonBody body(head, wav);
        ASSERT_EQ(body.size(), expected.size()) << count;

        for (const std::size_t part : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 33u, 4'097u, 16'384u, 1u << 20})
            EXPECT_EQ(readWhole(body, part), expected) << count << " samples in parts of " << part;
        if (count > 17) continue;
        for (std::size_t split = 0; split <= expected.size(); ++split) {
            std::string text(expected.size(), '?');
            body.read(0, std::span<char>(text.data(), split));
            body.read(split, std::span<char>(text.data() + split, text.size() - split));
            EXPECT_EQ(text, expected) << count << " samples split at " << split;
        }
    }
}

}  // namespace
}  // namespace parlendo
