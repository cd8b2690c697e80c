#pragma once

#include <QWidget>

#include <functional>
#include <memory>

#include "signin/BrandedAccountExperience.h"

class QLabel;
class QPushButton;

namespace parlendo {

class SignedOutPanelView;
class Spinner;

// The account sheet: its header, then the signed-out panel or the signed-in card, then "Done".
// Each time it comes on screen it asks for the sign-in client to be loaded (onAppear).
class AccountSheetView final : public QWidget {
  public:
    AccountSheetView(std::shared_ptr<BrandedAccountExperience> model, std::function<void()> onAppear,
                     std::function<void()> done, QWidget* parent = nullptr);
    SignedOutPanelView* signedOutPanel() const { return signedOut_; }
    QPushButton* signOutButton() const { return signOut_; }
    Spinner* signOutSpinner() const { return signOutSpinner_; }
    QPushButton* doneButton() const { return done_; }
    QLabel* nameLabel() const { return name_; }
    QLabel* emailLabel() const { return email_; }

  protected:
    void showEvent(QShowEvent*) override;

  private:
    void refresh();

    std::shared_ptr<BrandedAccountExperience> model_;
    std::function<void()> onAppear_;
    Published<AccountExperienceState>::Subscription watch_;
    QLabel* title_;
    QLabel* subtitle_;
    SignedOutPanelView* signedOut_;
    QWidget* signedIn_;
    QLabel* initials_;
    QLabel* name_;
    QLabel* email_;
    QPushButton* signOut_;
    Spinner* signOutSpinner_;
    QPushButton* done_;
};

}  // namespace parlendo
