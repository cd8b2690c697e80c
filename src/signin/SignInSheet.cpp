#include "signin/SignInSheet.h"

namespace parlendo {

SignInSheet::SignInSheet(Dependencies dependencies, std::function<void()> setNotPresented,
                         std::function<void()> onComplete)
    : deps_(dependencies), setNotPresented_(std::move(setNotPresented)), onComplete_(std::move(onComplete)) {
    // The account sheet may finish after this sheet is gone; its late dismissal reaches only the
    // host's flag, which is false by then.
    account_ = BrandedAccountExperience::create(deps_.account, AccountExperiencePlacement::settings, false,
                                                setNotPresented_);
    authObserver_ = deps_.notifications.addObserver(std::string(SharedStorage::kAuthStateDidChange),
                                                    deps_.account.main, [this] { authStateChanged(); });
}

SignInSheet::~SignInSheet() {
    deps_.notifications.removeObserver(authObserver_);
}

void SignInSheet::appear() {
    deps_.gate.configureAndLoadClerkIfNeeded();
}

void SignInSheet::close() {
    if (setNotPresented_) setNotPresented_();
}

void SignInSheet::authStateChanged() {
    if (!deps_.account.storage.loadAuthState().userId) return;
    close();
    if (onComplete_) onComplete_();
}

}  // namespace parlendo
