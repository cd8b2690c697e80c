#pragma once

#include <QWidget>

#include <functional>
#include <memory>

#include "signin/BrandedAccountExperience.h"
#include "storage/SharedStorage.h"
#include "support/NotificationCenter.h"

namespace parlendo {

class AccountSheetView;

// The sign-in sheet over the main content: "Sign In" with a close button above the account sheet.
// It closes itself as soon as the stored sign-in state names a user.
class SignInSheet final : public QWidget {
  public:
    struct Dependencies {
        std::shared_ptr<BrandedAccountExperience> model;
        NotificationCenter& notifications;
        SharedStorage& storage;
        MainExecutor& main;
        std::function<void()> onAppear;  // loads the sign-in client when needed
        std::function<void()> close;
    };

    explicit SignInSheet(Dependencies dependencies, QWidget* parent = nullptr);
    ~SignInSheet() override;
    AccountSheetView* accountSheet() const { return account_; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;

  private:
    NotificationCenter& notifications_;
    NotificationCenter::Token authWatch_;
    QWidget* panel_;
    AccountSheetView* account_;
};

}  // namespace parlendo
