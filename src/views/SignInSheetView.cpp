#include "views/SignInSheetView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "views/AccountSheetView.h"
#include "views/SignedOutPanelView.h"
#include "views/SymbolButton.h"
#include "views/Theme.h"

namespace parlendo {
namespace {

// The sheet's own card, on the background gradient.
class SheetPanel final : public QWidget {
  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme::backgroundGradient(rect()));
        painter.drawRoundedRect(rect(), 12, 12);
    }
};

}  // namespace

SignInSheetView::SignInSheetView(std::unique_ptr<SignInSheet> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    panel_ = new SheetPanel;
    panel_->setParent(this);
    auto* column = new QVBoxLayout(panel_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* titleBar = new QHBoxLayout;
    titleBar->setContentsMargins(24, 24, 24, 0);
    auto* title = new QLabel(QString::fromUtf8(SignInSheet::kTitle.data(), qsizetype(SignInSheet::kTitle.size())));
    title->setFont(theme::titleFont());
    theme::setTextColor(title, theme::cocoa());
    titleBar->addWidget(title);
    titleBar->addStretch(1);
    auto* closeButton = makeSymbolButton("xmark", theme::taupe(), 20);
    closeButton->setAccessibleName("Close");
    connect(closeButton, &QToolButton::clicked, this, [this] { model_->close(); });
    titleBar->addWidget(closeButton);
    column->addLayout(titleBar);

    account_ = new AccountSheetView(
        model_->account(), [this] { model_->appear(); }, [this] { model_->close(); });
    auto* scroll = new QScrollArea;
    scroll->setWidget(account_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    account_->setAutoFillBackground(false);
    column->addWidget(scroll, 1);
}

SignInSheetView::~SignInSheetView() = default;

void SignInSheetView::resizeEvent(QResizeEvent*) {
    // At least 440 × 520 where the window allows, centred.
    const QSize size(std::min(width(), std::max(440, width() - 80)),
                     std::min(height(), std::max(520, height() - 80)));
    panel_->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
}

void SignInSheetView::showEvent(QShowEvent*) {
    // Ready for the address at once; the keyboard reaches the rest with Tab.
    account_->signedOutPanel()->emailField()->setFocus();
}

void SignInSheetView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 60));
}

}  // namespace parlendo
