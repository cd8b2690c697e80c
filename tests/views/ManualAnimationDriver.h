#pragma once

#include <QAnimationDriver>
#include <QCoreApplication>

namespace parlendo {

// Drives the widgets' animations by virtual time: they move only when advanceBy says, and the
// events their steps post are handled before it returns.
class ManualAnimationDriver final : public QAnimationDriver {
  public:
    // Qt counts the time of a run of animations from the driver's start, as its own driver does
    // when the animations resume after a pause.
    ManualAnimationDriver() {
        QObject::connect(this, &QAnimationDriver::started, this, [this] { elapsed_ = 0; });
    }
    void advanceBy(qint64 milliseconds) {
        // Animations started since the last step join on the event loop's next turn.
        settle();
        elapsed_ += milliseconds;
        advance();
        settle();
    }
    qint64 elapsed() const override { return elapsed_; }

  private:
    static void settle() {
        for (int pass = 0; pass < 10; ++pass) QCoreApplication::processEvents();
    }

    qint64 elapsed_ = 0;
};

}  // namespace parlendo
