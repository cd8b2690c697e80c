#pragma once

#include <QLabel>
#include <QPainterPath>
#include <QScrollArea>
#include <QWidget>

namespace parlendo {

class MacAppStateBridge;
class PlainTextLabel;
class RecordingIndicator;
class RetryButton;
class WaveformWidget;

// The recording panel's content: waveform, status line with format chip, and the live text, on a
// card with rounded corners.
class RecordingHUD final : public QWidget {
  public:
    static constexpr int kWidth = 400;
    static constexpr int kCornerRadius = 24;
    static constexpr int kLiveTextMaxHeight = 100;

    // The card's outline within rect.
    static QPainterPath cardShape(const QRectF& rect);

    explicit RecordingHUD(MacAppStateBridge& bridge, QWidget* parent = nullptr);
    QString statusText() const { return status_->text(); }
    QString chipText() const { return chipLabel_->text(); }
    RetryButton* retryButton() const { return retry_; }
    bool showsWaveform() const;
    bool showsLiveText() const { return !liveArea_->isHidden(); }
    int liveTextHeight() const { return liveArea_->height(); }
    // Whether what lies behind the window shows through the card (a compositing manager runs);
    // otherwise the card is drawn opaque.
    void setSeeThrough(bool seeThrough);

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    void refresh();

    MacAppStateBridge& bridge_;
    WaveformWidget* waveform_;
    RecordingIndicator* indicator_;
    QLabel* status_;
    RetryButton* retry_;
    QLabel* chipIcon_;
    QLabel* chipLabel_;
    QScrollArea* liveArea_;
    PlainTextLabel* liveText_;
    bool seeThrough_ = false;
};

}  // namespace parlendo
