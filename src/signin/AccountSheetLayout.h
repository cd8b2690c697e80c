#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "signin/BrandedAccountExperience.h"

namespace parlendo {

// What the account sheet shows around its card: the header for the signed-in or signed-out case
// and, with a user, the signed-in card. "Sign out" calls the sheet's signOut; "Done" closes the
// sheet that hosts it.
struct AccountSheetLayout {
    static constexpr std::string_view kHeaderLabel = "Account";
    static constexpr std::string_view kDone = "Done";
    static constexpr std::string_view kSignOut = "Sign out";

    bool showsSignedInCard = false;  // else the signed-out panel
    std::string_view title;
    std::string_view subtitle;
    // The signed-in card.
    std::string initials;
    std::string displayName;
    std::optional<std::string> email;
    bool signOutShowsSpinner = false;
    bool signOutEnabled = false;

    static AccountSheetLayout of(const BrandedAccountExperience& sheet);
    bool operator==(const AccountSheetLayout&) const = default;
};

}  // namespace parlendo
