#pragma once

#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QWidget>

namespace parlendo {

class MacAppStateBridge;
class PlainTextLabel;
class RecordButton;
class RecordingIndicator;
class RetryButton;
class RevealAnimation;
class StructureMenuButton;
class WaveformWidget;

// The record area: waveform, record button, status row with the structure menu, live text, hint.
class RecordHeroSection final : public QWidget {
  public:
    explicit RecordHeroSection(MacAppStateBridge& bridge, QWidget* parent = nullptr);
    RecordButton* recordButton() const { return button_; }
    StructureMenuButton* structureMenu() const { return structure_; }
    QWidget* liveTextArea() const { return liveArea_; }
    QLabel* keptLine() const { return keptLine_; }
    RetryButton* retryButton() const { return retry_; }
    RetryButton* discardButton() const { return discard_; }

  private:
    void refresh();

    MacAppStateBridge& bridge_;
    WaveformWidget* waveform_;
    RecordButton* button_;
    RecordingIndicator* indicator_;
    QLabel* status_;
    StructureMenuButton* structure_;
    QWidget* keptRow_;
    QLabel* keptLine_;
    RetryButton* retry_;
    RetryButton* discard_;
    QScrollArea* liveArea_;
    PlainTextLabel* liveText_;
    QWidget* hint_;
    QLabel* signInHint_;
    QLabel* hotkeyHint_;
    // The live text and the hint come and go with the style's standard animation.
    RevealAnimation* liveReveal_;
    RevealAnimation* hintReveal_;
};

}  // namespace parlendo
