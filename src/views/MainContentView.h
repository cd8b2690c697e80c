#pragma once

#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <functional>
#include <memory>

#include "views/Backdrop.h"

namespace parlendo {

class Clock;
class ClipTimelineSection;
class MacAppState;
class MacAppStateBridge;
class RecordHeroSection;

// The main window's content: header with the wordmark, then the record area above the clip
// history in one scrolling column, on the background gradient.
// While the state asks for sign-in it presents the sign-in sheet, a window-modal dialog of its
// window, when it was given a way to make one.
class MainContentView final : public QWidget {
  public:
    // Makes the sign-in sheet; close is what its own close and completion call.
    using SignInSheetFactory = std::function<QWidget*(std::function<void()> close)>;

    MainContentView(MacAppState& state, const Clock& clock, SignInSheetFactory makeSignInSheet = {},
                    QWidget* parent = nullptr);
    ~MainContentView() override;
    RecordHeroSection* recordArea() const { return recordArea_; }
    ClipTimelineSection* clips() const { return clips_; }
    QScrollArea* scrollArea() const { return scroll_; }
    QWidget* signInSheet() const { return signInSheet_.data(); }

  protected:
    // Home and End (with Ctrl too) go to the top and the end of the list.
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;

  private:
    void presentSignInSheet(bool show);

    // The background: the list draws its part of it again at each scroll step.
    Backdrop backdrop_;

    std::unique_ptr<MacAppStateBridge> bridge_;
    QWidget* dot_;
    RecordHeroSection* recordArea_;
    ClipTimelineSection* clips_;
    QScrollArea* scroll_;
    SignInSheetFactory makeSignInSheet_;
    QPointer<QWidget> signInSheet_;
};

}  // namespace parlendo
