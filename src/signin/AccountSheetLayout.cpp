/*
 * Computes a one-time snapshot of the sheet's header and card from its current state, so it has to
 * be built again after each change.
 */
#include "signin/AccountSheetLayout.h"

namespace parlendo {

AccountSheetLayout AccountSheetLayout::of(const BrandedAccountExperience& sheet) {
    AccountSheetLayout layout;
    layout.showsSignedInCard = sheet.isSignedIn();
    // Returning early leaves the card's fields at their defaults: empty texts, no spinner and
    // sign-out disabled.
    if (!layout.showsSignedInCard) {
        layout.title = "Your account";
        layout.subtitle = "Use Apple, Google, or email code to keep your setup tied to you.";
        return layout;
    }
    layout.title = "Signed in";
    layout.subtitle = "Manage your sign-in without dropping into Clerk's default UI.";
    layout.displayName = sheet.accountDisplayName();
    layout.initials = sheet.accountInitials();
    layout.email = sheet.signedInEmail();
    const bool working = sheet.state().get().isWorking;
    layout.signOutShowsSpinner = working;
    layout.signOutEnabled = !working;
    return layout;
}

}  // namespace parlendo
