/*
 * Checks how command-line arguments become a request, which is the default one unless an argument
 * is an address of the program's scheme, and how a request is encoded as a line and decoded again.
 * Decoding gives nullopt for a line it does not accept.
 */
#include <gtest/gtest.h>

#include "shell/InstanceRequest.h"

namespace parlendo {
namespace {

TEST(InstanceRequestTest, ASecondStartAsksToShowUnlessGivenAnAddressOfOurScheme) {
    EXPECT_EQ(InstanceRequest::fromArguments({}), InstanceRequest{});
    EXPECT_EQ(InstanceRequest::fromArguments({"--verbose", "https://example.com"}), InstanceRequest{});
    EXPECT_EQ(InstanceRequest::fromArguments({"-x", "parlendo://callback?code=1"}),
              InstanceRequest{"parlendo://callback?code=1"});
    // The scheme matches in either case, but the address is kept as it was typed.
    EXPECT_EQ(InstanceRequest::fromArguments({"Parlendo://callback"}), InstanceRequest{"Parlendo://callback"});
    // Nothing after the scheme, or a line break that would split the request line.
    EXPECT_EQ(InstanceRequest::fromArguments({"parlendo:"}), InstanceRequest{});
    EXPECT_EQ(InstanceRequest::fromArguments({"parlendo://a\nshow"}), InstanceRequest{});
}

TEST(InstanceRequestTest, RequestsSurviveTheirLineAndForeignLinesAreRefused) {
    for (const InstanceRequest& request : {InstanceRequest{}, InstanceRequest{"parlendo://callback?a=b c"}}) {
        EXPECT_EQ(InstanceRequest::decode(request.encode()), request);
    }
    EXPECT_EQ(InstanceRequest::decode("show\r"), std::nullopt);
    EXPECT_EQ(InstanceRequest::decode("url https://evil.example"), std::nullopt);
    // The scheme is right here; it is the length, 15 + 9000 characters, that gets the line
    // refused.
    EXPECT_EQ(InstanceRequest::decode("url parlendo://" + std::string(9000, 'a')), std::nullopt);
    EXPECT_EQ(InstanceRequest::decode(""), std::nullopt);
}

}  // namespace
}  // namespace parlendo
