#pragma once

#include <QAnimationDriver>
#include <QCoreApplication>

namespace parlendo {

// Drives the widgets' animations by virtual time: they move only when advanceBy says, and the
// events their steps post are handled before it returns.
class ManualAnimationDriver final : public QAnimationDriver {
  public:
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
