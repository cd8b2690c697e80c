#pragma once

#include <QLabel>
#include <QScrollArea>
#include <QWidget>

namespace parlendo {

class MacAppStateBridge;
class RecordingIndicator;
class WaveformWidget;

// The recording panel's content: waveform, status line with format chip, and the live text.
class RecordingHUD final : public QWidget {
  public:
    static constexpr int kWidth = 400;

    explicit RecordingHUD(MacAppStateBridge& bridge, QWidget* parent = nullptr);
    QString statusText() const { return status_->text(); }
    QString chipText() const { return chipLabel_->text(); }
    bool showsWaveform() const;
    bool showsLiveText() const { return !liveArea_->isHidden(); }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    void refresh();

    MacAppStateBridge& bridge_;
    WaveformWidget* waveform_;
    RecordingIndicator* indicator_;
    QLabel* status_;
    QLabel* chipIcon_;
    QLabel* chipLabel_;
    QScrollArea* liveArea_;
    QLabel* liveText_;
};

}  // namespace parlendo
