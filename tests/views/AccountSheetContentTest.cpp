/*
 * Feeds hand-built states to the functions that decide what the account sheet shows and compares
 * the plain values they return, with no widget made. The helpers set just the fields a test is
 * about and leave the others at their defaults. The tests go from the main button to the rows of
 * sign-in choices, then to the error text and the header.
 */
#include <gtest/gtest.h>

#include "views/model/AccountSheetContent.h"

namespace parlendo {
namespace {

using Input = SignedOutPanelContent::Input;

// Takes two addresses so that a test can make them differ and see which one the content uses.
AccountExperienceState pendingSignUp(std::string sentTo, std::string typedAddress) {
    AccountExperienceState state;
    state.emailAddress = std::move(typedAddress);
    state.verificationState = PendingEmailSignUp{.attempt = {}, .emailAddress = std::move(sentTo)};
    return state;
}

// canSendCode is given apart from the state, not worked out from the address in it, so a case can
// pair the two freely.
Input input(AccountExperienceState state, bool canSendCode) {
    Input in;
    in.state = std::move(state);
    in.canSendCode = canSendCode;
    return in;
}

// Leaves the state at its default, which gives the sign-up wording.
Input options(bool loading, std::vector<OAuthProvider> providers, bool emailCode) {
    Input in;
    in.isLoadingSignInOptions = loading;
    in.providers = std::move(providers);
    in.isEmailCodeEnabled = emailCode;
    return in;
}

TEST(AccountSheetContentTest, PrimaryButtonFollowsModePendingCodeAndWork) {
    AccountExperienceState signIn;
    signIn.authMode = BrandedAuthMode::signIn;
    AccountExperienceState working;
    working.isWorking = true;
    // A pending code outweighs canSendCode: the blank-field case passes false and still expects an
    // enabled, filled button. Without a pending code, false leaves it disabled and unfilled.
    const struct {
        const char* name;
        Input input;
        std::string title;
        bool enabled, filled, spinner;
        std::optional<std::string> codeSent;
    } cases[] = {
        {"blank address", input({}, false), "Email me a code", false, false, false, std::nullopt},
        {"sign-in mode", input(signIn, true), "Send sign-in code", true, true, false, std::nullopt},
        // The pending address, not the one typed since; an empty code still takes the press.
        {"code pending", input(pendingSignUp("ada@parlendo.test", "other@parlendo.test"), true),
         "Verify code", true, true, false, "Code sent to ada@parlendo.test"},
        {"code pending, blank field", input(pendingSignUp("ada@parlendo.test", " "), false), "Verify code",
         true, true, false, "Code sent to ada@parlendo.test"},
        {"working", input(working, false), "Email me a code", false, false, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto content = SignedOutPanelContent::of(c.input);
        EXPECT_EQ(content.primaryTitle, c.title);
        EXPECT_EQ(content.primaryEnabled, c.enabled);
        EXPECT_EQ(content.primaryFilled, c.filled);
        EXPECT_EQ(content.primaryShowsSpinner, c.spinner);
        EXPECT_EQ(content.codeSentText, c.codeSent);
        // Only work in progress turns the provider buttons off; a blank address disables the main
        // button but leaves these usable.
        EXPECT_EQ(content.providersEnabled, !c.spinner);
    }
}

TEST(AccountSheetContentTest, RowsFollowTheSignInOptions) {
    const std::vector<OAuthProvider> both{OAuthProvider::apple, OAuthProvider::google};
    // Loading hides nothing already known: the email block, the divider and both providers show
    // along with it.
    auto content = SignedOutPanelContent::of(options(true, both, true));
    EXPECT_TRUE(content.showsLoading);
    EXPECT_TRUE(content.showsEmailBlock);
    EXPECT_TRUE(content.showsDivider);
    EXPECT_EQ(content.providerButtons, (std::vector<SignedOutPanelContent::ProviderButton>{
                                           {OAuthProvider::apple, "Sign up with Apple"},
                                           {OAuthProvider::google, "Sign up with Google"}}));

    // The divider needs something on both sides, so it goes when either the providers or the email
    // block is missing.
    content = SignedOutPanelContent::of(options(false, {}, true));
    EXPECT_FALSE(content.showsDivider);
    EXPECT_TRUE(content.providerButtons.empty());
    content = SignedOutPanelContent::of(options(false, both, false));
    EXPECT_FALSE(content.showsEmailBlock);
    EXPECT_FALSE(content.showsDivider);
    // Passing true picks the log-in wording; the default state above gave "Sign up with Google".
    EXPECT_EQ(SignedOutPanelContent::providerButtonTitle(OAuthProvider::google, true), "Log in with Google");
}

TEST(AccountSheetContentTest, AnEmptyErrorShowsNoRowAndTheHeaderFollowsTheUser) {
    AccountExperienceState state;
    state.errorMessage = "";
    // The result is an absent value, not an empty string, so its presence alone tells whether
    // there is a row.
    EXPECT_FALSE(SignedOutPanelContent::of(input(state, false)).errorText);
    state.errorMessage = "Upstream error (500): down";
    EXPECT_EQ(SignedOutPanelContent::of(input(state, false)).errorText, "Upstream error (500): down");

    EXPECT_EQ(AccountSheetHeader::of(false).title, "Your account");
    EXPECT_EQ(AccountSheetHeader::of(false).subtitle,
              "Use Apple, Google, or email code to keep your setup tied to you.");
    EXPECT_EQ(AccountSheetHeader::of(true).title, "Signed in");
    EXPECT_EQ(AccountSheetHeader::of(true).subtitle,
              "Manage your sign-in without dropping into Clerk's default UI.");
}

}  // namespace
}  // namespace parlendo
