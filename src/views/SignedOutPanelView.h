#pragma once

#include <QWidget>

#include <functional>
#include <memory>

#include "signin/BrandedAccountExperience.h"

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace parlendo {

// The account sheet's rows while nobody is signed in: provider buttons, the e-mail code with its
// mode, the pending code, the error. Draws the model's state; every press goes to the model.
class ProviderButton;
class Spinner;

class SignedOutPanelView final : public QWidget {
  public:
    explicit SignedOutPanelView(std::shared_ptr<BrandedAccountExperience> model, QWidget* parent = nullptr);
    QLineEdit* emailField() const { return email_; }
    QLineEdit* codeField() const { return code_; }
    QPushButton* primaryButton() const { return primary_; }
    QLabel* errorLabel() const { return error_; }
    QWidget* unreachableRow() const { return unreachable_; }
    QPushButton* tryAgainButton() const { return tryAgain_; }
    Spinner* primarySpinner() const { return primarySpinner_; }
    const std::vector<ProviderButton*>& providerButtons() const { return providerButtons_; }
    QPushButton* useDifferentEmailButton() const { return differentEmail_; }
    QPushButton* modeSegment(BrandedAuthMode mode) const;
    // Called with the rows that just appeared or changed and that the user must see: the error,
    // or the pending code from its line down to its button (first, last).
    void onReveal(std::function<void(QWidget* first, QWidget* last)> reveal) { reveal_ = std::move(reveal); }

    void refresh();

  private:
    std::shared_ptr<BrandedAccountExperience> model_;
    Published<AccountExperienceState>::Subscription watch_;
    QWidget* loading_;
    QWidget* unreachable_;
    QPushButton* tryAgain_;
    QVBoxLayout* providerColumn_;
    std::vector<ProviderButton*> providerButtons_;
    QWidget* divider_;
    QWidget* emailBlock_;
    QButtonGroup* modes_;
    QLineEdit* email_;
    QWidget* verification_;
    QLabel* codeSent_;
    QLineEdit* code_;
    QPushButton* primary_;
    Spinner* primarySpinner_;
    QPushButton* differentEmail_;
    QLabel* error_;
    std::function<void(QWidget*, QWidget*)> reveal_;
};

}  // namespace parlendo
