#pragma once

#include <QWidget>

#include <memory>

namespace parlendo {

class AppAuthenticationGate;

// The authentication gate around the main window's content: shows the content unchanged and, each
// time it comes on screen, lets the gate configure and load the sign-in client and follow its user.
class AuthenticationGateView final : public QWidget {
  public:
    AuthenticationGateView(std::shared_ptr<AppAuthenticationGate> gate, QWidget* content,
                           QWidget* parent = nullptr);

  protected:
    void showEvent(QShowEvent*) override;

  private:
    std::shared_ptr<AppAuthenticationGate> gate_;
};

}  // namespace parlendo
