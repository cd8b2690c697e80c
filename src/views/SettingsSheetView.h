#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

#include <functional>
#include <memory>

#include "views/model/SettingsSheet.h"

namespace parlendo {

class PermissionsCardView;
class SnippetPackEditorView;
class ToggleSwitch;

// The settings sheet: a window-modal dialog over the main window, no smaller than 500 × 400,
// holding one scrolling column of the title with its close button and the six section cards.
// Made afresh, with a fresh model, for every opening.
class SettingsSheetView final : public QDialog {
  public:
    // Makes the sign-in sheet that "Sign In" and "Manage" open; close is what its own close calls.
    using SignInSheetFactory = std::function<QWidget*(std::function<void()> close)>;

    SettingsSheetView(std::unique_ptr<SettingsSheet> model, SignInSheetFactory makeSignInSheet,
                      QWidget* parent = nullptr);
    ~SettingsSheetView() override;

    SettingsSheet& model() const { return *model_; }
    QToolButton* closeButton() const { return close_; }
    QLabel* accountTitle() const { return accountTitle_; }
    QLabel* accountLabel() const { return accountLabel_; }
    QPushButton* accountButton() const { return accountButton_; }
    ToggleSwitch* launchAtLoginSwitch() const { return launchAtLogin_; }
    SnippetPackEditorView* snippetEditor() const { return snippets_; }
    PermissionsCardView* permissions() const { return permissions_; }
    QLabel* versionLine() const { return version_; }
    QScrollArea* scrollArea() const { return scroll_; }
    QWidget* signInSheet() const { return signInSheet_; }

  protected:
    void showEvent(QShowEvent*) override;
    void resizeEvent(QResizeEvent*) override;

  private:
    QWidget* accountCard();
    QWidget* generalCard();
    QWidget* hotkeysCard();
    QWidget* aboutCard();
    void render(const SettingsSheetState& state);
    void presentSignInSheet(bool show);

    std::unique_ptr<SettingsSheet> model_;
    SignInSheetFactory makeSignInSheet_;
    bool appeared_ = false;
    QToolButton* close_;
    QLabel* accountTitle_ = nullptr;
    QLabel* accountLabel_ = nullptr;
    QPushButton* accountButton_ = nullptr;
    ToggleSwitch* launchAtLogin_ = nullptr;
    SnippetPackEditorView* snippets_ = nullptr;
    PermissionsCardView* permissions_ = nullptr;
    QLabel* version_ = nullptr;
    QScrollArea* scroll_;
    QWidget* signInSheet_ = nullptr;
    Published<SettingsSheetState>::Subscription subscription_;
};

}  // namespace parlendo
