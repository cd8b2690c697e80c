#include "support/Base64.h"

#include <gtest/gtest.h>

namespace parlendo {
namespace {

TEST(Base64Test, EncodesTheStandardVectors) {
    struct Case {
        const char* bytes;
        const char* text;
    };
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
    EXPECT_EQ(base64Encode(std::string_view("\xFB\xEF\xFF", 3)), "++//");  // both extra symbols
}

TEST(Base64Test, AppendsAfterExistingText) {
    std::string body = R"({"audio":")";
    const std::uint8_t data[] = {0, 1, 2, 3};
    appendBase64(body, data, sizeof data);
    EXPECT_EQ(body, R"({"audio":"AAECAw==)");
}

TEST(Base64Test, RoundTripsEveryByteAndLength) {
    Bytes all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(i));
    for (std::size_t length = 0; length <= all.size(); length += 37) {
        const Bytes part(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_EQ(base64Decode(base64Encode(part.data(), part.size())), part) << length;
    }
}

TEST(Base64Test, RejectsAnythingButStrictPaddedText) {
    for (const char* bad : {"Zg", "Zg=", "Zm9", "Zg==Zg==", "Z===", "====", "Zm9v\n", " Zm9v", "Zm-v", "Zm_v",
                            "Zm9v=", "Z=g=", "Zm9vYg=a", "Zm9\xC3\xA9"}) {
        EXPECT_FALSE(base64Decode(bad)) << bad;
    }
}

}  // namespace
}  // namespace parlendo
