#pragma once

#include <QToolButton>

#include <string>

namespace parlendo {

// The record area's structure picker: the current structure's symbol and name and a chevron, on a
// cream capsule; a click opens the menu of structures.
class StructureMenuButton final : public QToolButton {
  public:
    explicit StructureMenuButton(QWidget* parent = nullptr);
    void setStructure(std::string symbol, const QString& name);
    const std::string& symbol() const { return symbol_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    static constexpr int kSymbolSize = 10;
    static constexpr int kChevronSize = 7;
    static constexpr int kSpacing = 4;
    static constexpr int kPaddingX = 12;
    static constexpr int kPaddingY = 4;
    // Room around the capsule for its shadow.
    static constexpr int kShadow = 2;

    std::string symbol_;
};

}  // namespace parlendo
