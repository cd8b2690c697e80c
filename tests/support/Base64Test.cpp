/*
 * Checks a Base64 encoder and a strict decoder against fixed texts, and then against each other.
 * Known pairs come first, so that the round trips that follow rest on a decoder already compared
 * with expected output. The encoding kernels are then run one at a time on the same inputs, since
 * the public encoder alone would not show which of them was used. The last test lists texts that
 * the decoder must refuse.
 */
#include "support/Base64.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "support/Base64Kernels.h"

namespace parlendo {
namespace {

TEST(Base64Test, EncodesTheStandardVectors) {
    struct Case {
        const char* bytes;
        const char* text;
    };
    // Input lengths from 0 to 6 go through each amount of padding twice or more: one byte left
    // over gives two signs, two give one, and none gives none.
    const Case cases[] = {{"", ""},
                          {"f", "Zg=="},
                          {"fo", "Zm8="},
                          {"foo", "Zm9v"},
                          {"foob", "Zm9vYg=="},
                          {"fooba", "Zm9vYmE="},
                          {"foobar", "Zm9vYmFy"}};
    for (const auto& c : cases) {
        EXPECT_EQ(base64Encode(c.bytes), c.text);
        const std::string_view bytes(c.bytes);
        EXPECT_EQ(base64Decode(c.text), Bytes(bytes.begin(), bytes.end()));
        EXPECT_EQ(base64EncodedLength(bytes.size()), std::string_view(c.text).size());
    }
    // The 24 bits split into 62, 62, 63 and 63, the last two places of the alphabet.
    EXPECT_EQ(base64Encode(std::string_view("\xFB\xEF\xFF", 3)), "++//");  // both extra symbols
}

TEST(Base64Test, AppendsAfterExistingText) {
    std::string body = R"({"audio":")";
    const std::uint8_t data[] = {0, 1, 2, 3};
    // The bytes 0, 1, 2 become AAEC and the single 3 becomes Aw==, added after the text already
    // there.
    appendBase64(body, data, sizeof data);
    EXPECT_EQ(body, R"({"audio":"AAECAw==)");
}

TEST(Base64Test, RoundTripsEveryByteAndLength) {
    Bytes all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(i));
    // 37 leaves a remainder of 1 when divided by 3, so successive lengths go through each padding
    // case in turn.
    for (std::size_t length = 0; length <= all.size(); length += 37) {
        const Bytes part(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_EQ(base64Decode(base64Encode(part.data(), part.size())), part) << length;
    }
}

// Random bytes of every length up to a few vector steps and one long run, each in a buffer of exactly
// its size, so that a read past the input shows under the address sanitizer.
std::vector<Bytes> inputsOfEveryLength() {
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::vector<Bytes> inputs;
    for (std::size_t length = 0; length <= 100; ++length) inputs.emplace_back(length);
    inputs.emplace_back(4099);
    for (auto& input : inputs)
        for (auto& byte : input) byte = static_cast<std::uint8_t>(random());
    return inputs;
}

TEST(Base64Test, EveryEncoderTheProcessorOffersAgreesWithTheDecoder) {
    using Kernel = std::size_t (*)(const std::uint8_t*, std::size_t, char*);
    std::vector<std::pair<const char*, Kernel>> kernels{{"table", &base64kernel::encodeWithTable}};
#if defined(__x86_64__)
    // A kernel is added only if the processor has its instructions; calling it elsewhere would
    // stop the program.
    if (base64kernel::sse41Supported()) kernels.emplace_back("sse4.1", &base64kernel::encodeSse41);
    if (base64kernel::avx2Supported()) kernels.emplace_back("avx2", &base64kernel::encodeAvx2);
#endif
    for (const auto& [name, kernel] : kernels) {
        for (const Bytes& input : inputsOfEveryLength()) {
            // The question mark is not a Base64 symbol, so a place that the kernel counted but did
            // not write makes the decoding fail.
            std::string text(base64EncodedLength(input.size()), '?');
            // A kernel may stop before the end of the input and returns how many bytes it took.
            // That must be whole groups of three, since each group gives four symbols without
            // padding: 96 bytes taken means 128 symbols to keep.
            const std::size_t done = kernel(input.data(), input.size(), text.data());
            ASSERT_EQ(done % 3, 0u) << name;
            ASSERT_LE(done, input.size()) << name;
            text.resize(done / 3 * 4);
            EXPECT_EQ(base64Decode(text),
                      Bytes(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(done)))
                << name << " " << input.size();
            if (input.size() > 100) {
                // A kernel that took nothing would pass the checks above, so on the 4099-byte
                // input it must handle more than 2049 bytes.
                EXPECT_GT(done, input.size() / 2) << name;
            }
        }
    }
    // The public encoder has to finish whatever tail a kernel leaves, so here the whole input must
    // come back.
    for (const Bytes& input : inputsOfEveryLength())
        EXPECT_EQ(base64Decode(base64Encode(input.data(), input.size())), input) << input.size();
}

TEST(Base64Test, RejectsAnythingButStrictPaddedText) {
    // Covers missing or surplus padding, padding in the middle, text after padding, blanks and
    // line ends, the - and _ of the URL alphabet, and bytes outside ASCII. Zg shows that padding
    // is required even where the length would make the meaning clear.
    for (const char* bad : {"Zg", "Zg=", "Zm9", "Zg==Zg==", "Z===", "====", "Zm9v\n", " Zm9v", "Zm-v", "Zm_v",
                            "Zm9v=", "Z=g=", "Zm9vYg=a", "Zm9\xC3\xA9"}) {
        EXPECT_FALSE(base64Decode(bad)) << bad;
    }
}

}  // namespace
}  // namespace parlendo
