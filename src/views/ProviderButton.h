#pragma once

#include <QAbstractButton>

#include <string>

namespace parlendo {

// A sign-in provider's button: its mark, the title, a chevron, on a cream capsule 56 high with a
// rose outline.
class ProviderButton final : public QAbstractButton {
  public:
    ProviderButton(const QString& title, std::string symbol, QWidget* parent = nullptr);
    const std::string& symbol() const { return symbol_; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    std::string symbol_;
};

}  // namespace parlendo
