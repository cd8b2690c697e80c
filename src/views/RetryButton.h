#pragma once

#include <QPushButton>

namespace parlendo {

// "Retry": sends the recording a failed dictation kept through the transcription again. A small
// pink capsule that never takes the keyboard, so that a click in the panel leaves it where it is.
class RetryButton final : public QPushButton {
  public:
    explicit RetryButton(QWidget* parent = nullptr);
};

}  // namespace parlendo
