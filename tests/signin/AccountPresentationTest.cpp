/*
 * Pins down what the account views show: a user's name and initials, the ways to sign in that are
 * offered, and the wording of errors. The tests call free functions directly, with no client,
 * storage or event loop. Larger sets of cases are tables of input and expected result, so a new
 * rule usually means a new row. A missing user and a missing environment are cases of their own,
 * with fixed results.
 */
#include <gtest/gtest.h>

#include "signin/AccountPresentation.h"
#include "signin/BrandedAuthTypes.h"
#include "support/Error.h"

namespace parlendo {
namespace {

namespace presentation = account_presentation;

// A part can be missing (nullopt) or present but blank, and the tests use both. No test here looks
// at the id.
AuthUser user(std::optional<std::string> first, std::optional<std::string> last,
              std::optional<std::string> email) {
    return {.id = "user_1",
            .firstName = std::move(first),
            .lastName = std::move(last),
            .primaryEmailAddress = std::move(email)};
}

// The name is the trimmed first and last name, then the e-mail address, then a fixed text; a blank
// part counts as missing. The initials are the first characters of the first two words, in
// capitals, so "Mary Ann Smith" gives MA and not MS.
TEST(AccountPresentationTest, NamesAndInitialsFallBackInOrder) {
    struct Case {
        std::optional<AuthUser> user;
        std::string name;
        std::string initials;
    };
    const std::vector<Case> cases = {
        {user("  Ada \n", std::nullopt, "ada@x.test"), "Ada", "A"},
        {user("ada", "lovelace", std::nullopt), "ada lovelace", "AL"},
        {user(" ", "\t", "zoe@x.test"), "zoe@x.test", "Z"},
        {user(std::nullopt, std::nullopt, std::nullopt), "Parlendo account", "PA"},
        {std::nullopt, "Parlendo account", "PA"},
        {user("Mary Ann", "Smith", std::nullopt), "Mary Ann Smith", "MA"},
        {user("e\u0301mile", std::nullopt, std::nullopt), "e\u0301mile",
         "E\u0301"},  // one character, two code points
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(presentation::accountDisplayName(c.user), c.name);
        // Initials are made from the displayed name and not from the user, so an account with only
        // an address gets that address's first letter.
        EXPECT_EQ(presentation::accountInitials(presentation::accountDisplayName(c.user)), c.initials);
    }
    // Text without a word has its own fallback, which differs from the PA of the default account
    // name.
    EXPECT_EQ(presentation::accountInitials("   "), "PL");
    EXPECT_EQ(presentation::signedInEmail(user(std::nullopt, std::nullopt, "a@x.test")), "a@x.test");
}

// The result lists Apple before Google whatever order the environment has, and leaves out other
// providers. An unknown environment offers Apple alone, while a known but empty one offers
// nothing.
TEST(AccountPresentationTest, OffersAppleAndGoogleOnlyWhenEnabledAndAuthenticatable) {
    const auto provider = [](std::string strategy, bool enabled, bool authenticatable) {
        return SocialProviderSetting{.strategy = std::move(strategy),
                                     .enabled = enabled,
                                     .authenticatable = authenticatable,
                                     .name = "",
                                     .logoUrl = std::nullopt};
    };
    using P = OAuthProvider;
    struct Case {
        std::optional<AuthEnvironment> environment;
        std::vector<P> offered;
    };
    const std::vector<Case> cases = {
        {std::nullopt, {P::apple}},
        {AuthEnvironment{}, {}},
        {AuthEnvironment{{provider("oauth_github", true, true), provider("oauth_google", true, true),
                          provider("oauth_apple", true, true)},
                         {}},
         {P::apple, P::google}},
        {AuthEnvironment{{provider("oauth_github", true, true)}, {}}, {}},
        {AuthEnvironment{{provider("oauth_google", true, false), provider("oauth_apple", true, true)}, {}},
         {P::apple}},
        {AuthEnvironment{{provider("oauth_google", true, true), provider("oauth_apple", false, true)}, {}},
         {P::google}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(presentation::availableOAuthProviders(cases[i].environment), cases[i].offered)
            << "case " << i;
    }
}

// The code is refused only by an e-mail attribute that is present with one of its flags off. An
// unknown environment, or one that does not mention the attribute, allows it.
TEST(AccountPresentationTest, EmailCodeFollowsTheEmailAttribute) {
    const auto with = [](bool enabled, bool firstFactor) {
        return AuthEnvironment{{}, {{"email_address", {enabled, firstFactor}}}};
    };
    EXPECT_TRUE(presentation::isEmailCodeEnabled(std::nullopt));
    EXPECT_TRUE(presentation::isEmailCodeEnabled(AuthEnvironment{{}, {{"phone_number", {false, false}}}}));
    EXPECT_TRUE(presentation::isEmailCodeEnabled(with(true, true)));
    EXPECT_FALSE(presentation::isEmailCodeEnabled(with(true, false)));
    EXPECT_FALSE(presentation::isEmailCodeEnabled(with(false, true)));
}

TEST(AccountPresentationTest, ErrorTextsDropThePlatformSentence) {
    const std::string sentence = "The operation couldn\u2019t be completed. ";
    // Guards the exact bytes: 37 characters, of which the curly apostrophe takes three bytes in
    // UTF-8.
    ASSERT_EQ(sentence.size(), 39u);
    struct Case {
        std::string description;
        std::string shown;
    };
    // The sentence is removed wherever it occurs, but a message that is nothing else keeps it, so
    // the user still sees something. The variant with a straight apostrophe does not match and
    // stays whole.
    const std::vector<Case> cases = {
        {sentence + "(Clerk.Error error 1.)", "(Clerk.Error error 1.)"},
        {" \n\t ", "Something went wrong. Try again."},
        {"", "Something went wrong. Try again."},
        {sentence, "The operation couldn\u2019t be completed."},
        {"  Incorrect code \n", "Incorrect code"},
        {"a " + sentence + "b " + sentence + "c", "a b c"},
        {"The operation couldn't be completed. x", "The operation couldn't be completed. x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(presentation::userFacingErrorMessage(Error("Test", 1, c.description)), c.shown)
            << c.description;
    }
    // An exception pointer is accepted too, and the flow's own error passes its text through
    // unchanged.
    EXPECT_EQ(
        presentation::userFacingErrorMessage(std::make_exception_ptr(BrandedAuthFlowError("Own text."))),
        "Own text.");
}

TEST(AccountPresentationTest, AuthModesRoundTripTheirRawValues) {
    EXPECT_EQ(rawValue(BrandedAuthMode::createAccount), "Create account");
    EXPECT_EQ(rawValue(BrandedAuthMode::signIn), "Sign in");
    for (const BrandedAuthMode mode : kAllBrandedAuthModes) EXPECT_EQ(brandedAuthMode(rawValue(mode)), mode);
    // The lookup is case-sensitive, and an unknown text gives no mode instead of a default.
    EXPECT_EQ(brandedAuthMode("sign in"), std::nullopt);
    EXPECT_EQ(kAllBrandedAuthModes[0], BrandedAuthMode::createAccount);
}

}  // namespace
}  // namespace parlendo
