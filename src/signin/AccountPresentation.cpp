/*
 * Turns account data, sign-in settings and exceptions into the values a sign-in or account view
 * displays. The functions keep no state and have a fallback for absent input: the display name
 * falls from names to email to a fixed text, and missing settings still leave a way to sign in.
 * accountInitials() works on a finished display name, such as the one accountDisplayName()
 * returns.
 */
#include "signin/AccountPresentation.h"

#include <algorithm>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include "support/Text.h"

namespace parlendo::account_presentation {
namespace {

constexpr std::string_view kOperationSentence = "The operation couldn\u2019t be completed. ";

// The first user-perceived character of a word.
std::string firstCharacter(std::string_view word) {
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(word.data(), word.size()));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    std::string out;
    if (U_FAILURE(status)) return std::string(word.substr(0, 1));
    breaks->setText(text);
    const int32_t end = breaks->next();
    // DONE means there is no boundary after the start, as with empty text; the whole text is then
    // taken.
    text.tempSubString(0, end == icu::BreakIterator::DONE ? text.length() : end).toUTF8String(out);
    return out;
}

void removeAll(std::string& text, std::string_view needle) {
    // The search resumes where the text was cut, so a match formed across the cut by characters
    // before it is not removed.
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at))
        text.erase(at, needle.size());
}

}  // namespace

std::optional<std::string> signedInEmail(const std::optional<AuthUser>& user) {
    return user ? user->primaryEmailAddress : std::nullopt;
}

std::string accountDisplayName(const std::optional<AuthUser>& user) {
    std::vector<std::string> names;
    if (user) {
        for (const auto& name : {user->firstName, user->lastName}) {
            // A missing or blank name is skipped, so a blank first name with the last name "Lee"
            // gives "Lee" without a leading space.
            if (!name) continue;
            std::string trimmed = text::trimWhitespaceAndNewlines(*name);
            if (!trimmed.empty()) names.push_back(std::move(trimmed));
        }
    }
    if (!names.empty()) return names.size() == 1 ? names[0] : names[0] + " " + names[1];
    if (std::optional<std::string> email = signedInEmail(user)) return *email;
    return std::string(kFallbackDisplayName);
}

std::string accountInitials(std::string_view displayName) {
    std::string initials;
    int taken = 0;
    std::size_t at = 0;
    while (taken < 2 && at < displayName.size()) {
        // The last word has no space after it; the minimum turns npos into the end of the text.
        const std::size_t end = std::min(displayName.find(' ', at), displayName.size());
        // An empty stretch between two spaces takes no initial: "Ana  de Souza" gives "A", skips
        // the gap, takes "d" and stops, so the result is "AD".
        if (end > at) {
            initials += firstCharacter(displayName.substr(at, end - at));
            ++taken;
        }
        at = end + 1;
    }
    return initials.empty() ? std::string(kFallbackInitials) : text::uppercased(initials);
}

std::vector<OAuthProvider> availableOAuthProviders(const std::optional<AuthEnvironment>& environment) {
    // Until the settings are known, Apple is the one provider offered.
    if (!environment) return {OAuthProvider::apple};
    std::vector<OAuthProvider> providers;
    for (const SocialProviderSetting& setting : environment->socialProviders) {
        if (!setting.enabled || !setting.authenticatable) continue;
        // Strategies that map to no provider are left out.
        if (std::optional<OAuthProvider> provider = providerForStrategy(setting.strategy)) {
            providers.push_back(*provider);
        }
    }
    // Apple moves to the front and the rest keep the order of the settings: X, Apple, Y becomes
    // Apple, X, Y.
    std::stable_sort(providers.begin(), providers.end(), [](OAuthProvider a, OAuthProvider b) {
        return a == OAuthProvider::apple && b != OAuthProvider::apple;
    });
    return providers;
}

bool isEmailCodeEnabled(const std::optional<AuthEnvironment>& environment) {
    // Missing settings, or settings without an email entry, count as enabled; an entry that is
    // present needs both flags.
    if (!environment) return true;
    const auto attribute = environment->attributes.find("email_address");
    if (attribute == environment->attributes.end()) return true;
    return attribute->second.enabled && attribute->second.usedForFirstFactor;
}

std::string userFacingErrorMessage(const std::exception& error) {
    std::string message = text::trimWhitespaceAndNewlines(error.what());
    if (message.empty()) return std::string(kGenericErrorText);
    // The prefix ends in a space, which trimming has already taken from a message made of that
    // sentence alone. Such a message therefore stays whole instead of becoming empty.
    removeAll(message, kOperationSentence);
    return message;
}

std::string userFacingErrorMessage(std::exception_ptr error) {
    try {
        // The pointer must not be null: rethrowing a null one is undefined.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return userFacingErrorMessage(e);
    } catch (...) {
        return "The operation couldn\u2019t be completed.";
    }
}

}  // namespace parlendo::account_presentation
