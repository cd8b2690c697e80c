/*
 * Drives the fetching of sign-in options for one presentation and closes the sheet once a user is
 * stored. A fetch starts in loadSignInOptions and ends in signInOptionsLoaded, which either
 * reports success to the account sheet or sets a timer that leads back to the start. The flags
 * closed_ and fetching_ keep fetches from overlapping or starting after the close.
 */
#include "signin/SignInSheet.h"

#include <algorithm>

namespace parlendo {

SignInSheet::SignInSheet(Dependencies dependencies, std::function<void()> setNotPresented,
                         std::function<void()> onComplete)
    : deps_(dependencies), setNotPresented_(std::move(setNotPresented)), onComplete_(std::move(onComplete)) {
    // The account sheet may finish after this sheet is gone; its late dismissal reaches only the
    // host's flag, which is false by then.
    account_ = BrandedAccountExperience::create(deps_.account, AccountExperiencePlacement::settings, false,
                                                setNotPresented_);
    // This callback and the observer below hold a bare this, so the destructor has to take both
    // back; the account sheet is shared and may live longer.
    account_->onTryAgain([this] { loadSignInOptions(); });
    authObserver_ = deps_.notifications.addObserver(std::string(SharedStorage::kAuthStateDidChange),
                                                    deps_.account.main, [this] { authStateChanged(); });
}

SignInSheet::~SignInSheet() {
    deps_.notifications.removeObserver(authObserver_);
    account_->onTryAgain({});
}

void SignInSheet::appear() {
    loadSignInOptions();
}

void SignInSheet::loadSignInOptions() {
    if (closed_ || fetching_) return;
    fetching_ = true;
    ++fetches_;
    // Only a fetch that follows a failure shows as retrying; the first one leaves the reach as it
    // was.
    if (account_->state().get().signInOptionsReach == SignInOptionsReach::unreachable)
        account_->setSignInOptionsReach(SignInOptionsReach::retrying);
    // The weak pointer expires with self_, so an answer that comes after the sheet's destruction
    // is dropped.
    deps_.gate.configureAndLoadClerkIfNeeded([weak = std::weak_ptr<SignInSheet*>(self_)] {
        if (const auto self = weak.lock()) (*self)->signInOptionsLoaded();
    });
}

void SignInSheet::signInOptionsLoaded() {
    fetching_ = false;
    // Without a key there is nothing to fetch.
    if (deps_.gate.clerkLoaded() || !deps_.gate.clerkConfigured()) {
        account_->setSignInOptionsReach(SignInOptionsReach::fine);
        return;
    }
    // The failure is reported even after a close, but then no timer is set.
    account_->setSignInOptionsReach(SignInOptionsReach::unreachable);
    if (closed_) return;
    const std::chrono::milliseconds delay = nextRetryDelay_;
    // The waits run 2, 4, 8, 16 and 32 seconds, then stay at 60, since 64 is above the limit. A
    // failed "Try Again" moves along the same row.
    nextRetryDelay_ = std::min(nextRetryDelay_ * 2, kLongestRetryDelay);
    deps_.account.main.postAfter(
        delay, [weak = std::weak_ptr<SignInSheet*>(self_), fetch = fetches_] {
            const auto self = weak.lock();
            // If fetch 1 fails and "Try Again" starts fetch 2 before the timer fires, the timer
            // still carries 1 and does nothing.
            if (self && (*self)->fetches_ == fetch) (*self)->loadSignInOptions();
        });
}

void SignInSheet::close() {
    closed_ = true;
    if (setNotPresented_) setNotPresented_();
}

void SignInSheet::authStateChanged() {
    // The notification tells only of a change, so the stored state is read again; a change that
    // leaves no user keeps the sheet open.
    if (!deps_.account.storage.loadAuthState().userId) return;
    close();
    if (onComplete_) onComplete_();
}

}  // namespace parlendo
