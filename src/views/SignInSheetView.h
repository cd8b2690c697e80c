#pragma once

#include <QDialog>

#include <memory>

#include "signin/SignInSheet.h"

class QScrollArea;
class QToolButton;

namespace parlendo {

class AccountSheetView;

// The sign-in sheet: a window-modal dialog, at least 440 × 520, with its title and a close button
// above the account sheet. It grows with its content up to the height its screen offers and
// scrolls beyond that, bringing what just appeared (an error, a code on its way) into sight. The
// model decides when it closes; Escape and the window's own close are the close button.
class SignInSheetView final : public QDialog {
  public:
    static constexpr int kMinimumWidth = 440;
    static constexpr int kMinimumHeight = 520;

    explicit SignInSheetView(std::unique_ptr<SignInSheet> model, QWidget* parent = nullptr);
    ~SignInSheetView() override;
    AccountSheetView* accountSheet() const { return account_; }
    QToolButton* closeButton() const { return close_; }

    void reject() override;
    void setVisible(bool visible) override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;

  private:
    // As tall as the title and the whole account sheet, within the screen's available height.
    void fitToContent();
    // Moves the sheet up or down as far as it takes to have the whole of it on its screen.
    void keepOnScreen();
    // Once the rows have been laid out: fit, then scroll first..last into sight (first wins).
    void revealLater(QWidget* first, QWidget* last);

    std::unique_ptr<SignInSheet> model_;
    QToolButton* close_;
    QScrollArea* scroll_;
    AccountSheetView* account_;
    bool fitPending_ = false;
    // Whether the sheet was checked after the window manager first placed it since it was shown.
    bool placed_ = false;
};

}  // namespace parlendo
