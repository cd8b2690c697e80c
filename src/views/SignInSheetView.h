#pragma once

#include <QWidget>

#include <memory>

#include "signin/SignInSheet.h"

namespace parlendo {

class AccountSheetView;

// The sign-in sheet over the main content: its title with a close button above the account sheet.
// The model decides when it closes.
class SignInSheetView final : public QWidget {
  public:
    explicit SignInSheetView(std::unique_ptr<SignInSheet> model, QWidget* parent = nullptr);
    ~SignInSheetView() override;
    AccountSheetView* accountSheet() const { return account_; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;

  private:
    std::unique_ptr<SignInSheet> model_;
    QWidget* panel_;
    AccountSheetView* account_;
};

}  // namespace parlendo
