/*
 * Checks when handlers hear of a value and when they stop: they run during the set, after the
 * value is stored, until their subscription is reset, overwritten or destroyed.
 */
#include "support/Published.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace parlendo {
namespace {

TEST(PublishedTest, NotifiesAfterStoringOnEverySet) {
    Published<std::string> status("idle");
    std::vector<std::string> seenInside;
    auto subscription = status.subscribe([&](const std::string& value) {
        EXPECT_EQ(status.get(), value);  // the new value is already stored
        seenInside.push_back(status);
    });
    status = "recording";
    status.set("recording");  // an equal value notifies too
    status.set("done");
    EXPECT_EQ(seenInside, (std::vector<std::string>{"recording", "recording", "done"}));
}

TEST(PublishedTest, EmitsTheCurrentValueFirstWhenAsked) {
    Published<int> level(7);
    std::vector<int> seen;
    // The true argument delivers 7 during subscribe itself, ahead of any set.
    auto subscription = level.subscribe([&](int v) { seen.push_back(v); }, true);
    level = 8;
    EXPECT_EQ(seen, (std::vector<int>{7, 8}));
}

TEST(PublishedTest, ASubscriptionEndsWithItsLifetime) {
    Published<int> value;
    int a = 0;
    int b = 0;
    {
        auto first = value.subscribe([&](int) { ++a; });
        auto second = value.subscribe([&](int) { ++b; });
        value = 1;
        // a stops at 1 because its registration ends here, while b counts the values 1 and 2. The
        // value 3 comes after both subscriptions are gone.
        first = std::move(second);  // ends the first subscription, keeps the second
        value = 2;
    }
    value = 3;
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
}

TEST(PublishedTest, HandlersMayEndSubscriptionsWhileBeingTold) {
    Published<int> value;
    int later = 0;
    Published<int>::Subscription second;
    // Ends the second subscription while the same notification is still under way, so its handler
    // has to be skipped.
    auto first = value.subscribe([&](int) { second.reset(); });
    second = value.subscribe([&](int) { ++later; });
    value = 1;
    EXPECT_EQ(later, 0);
}

TEST(PublishedTest, ASubscriptionMayOutliveItsValue) {
    // The optional lets the test destroy the value while the subscription lives on.
    std::optional<Published<int>> value(std::in_place, 0);
    auto subscription = value->subscribe([](int) {});
    value.reset();
    subscription.reset();  // nothing left to remove from; must not touch freed memory
}

}  // namespace
}  // namespace parlendo
