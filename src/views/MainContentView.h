#pragma once

#include <QScrollArea>
#include <QWidget>

#include <memory>

namespace parlendo {

class Clock;
class ClipTimelineSection;
class MacAppState;
class MacAppStateBridge;
class RecordHeroSection;

// The main window's content: header with the wordmark, then the record area above the clip
// history in one scrolling column, on the background gradient.
class MainContentView final : public QWidget {
  public:
    MainContentView(MacAppState& state, const Clock& clock, QWidget* parent = nullptr);
    ~MainContentView() override;
    RecordHeroSection* recordArea() const { return recordArea_; }
    ClipTimelineSection* clips() const { return clips_; }
    QScrollArea* scrollArea() const { return scroll_; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;

  private:
    std::unique_ptr<MacAppStateBridge> bridge_;
    QWidget* dot_;
    RecordHeroSection* recordArea_;
    ClipTimelineSection* clips_;
    QScrollArea* scroll_;
};

}  // namespace parlendo
