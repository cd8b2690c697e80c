/*
 * Lays a translucent dark layer over the whole widget and centres a rounded card in it, with a
 * title bar above a scrolling account view. The sheet does not take itself down: the close button
 * and the sign-in observer both call the close callback that was handed in. The observer is
 * registered in the constructor and removed in the destructor, so the notification centre must
 * outlive the sheet.
 */
#include "views/SignInSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "views/AccountSheetView.h"
#include "views/SignedOutPanel.h"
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

SignInSheet::SignInSheet(Dependencies deps, QWidget* parent)
    : QWidget(parent), notifications_(deps.notifications) {
    panel_ = new SheetPanel;
    panel_->setParent(this);
    auto* column = new QVBoxLayout(panel_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* titleBar = new QHBoxLayout;
    titleBar->setContentsMargins(24, 24, 24, 0);
    auto* title = new QLabel("Sign In");
    title->setFont(theme::titleFont());
    theme::setTextColor(title, theme::cocoa());
    titleBar->addWidget(title);
    titleBar->addStretch(1);
    auto* closeButton = makeSymbolButton("xmark", theme::taupe(), 20);
    closeButton->setAccessibleName("Close");
    connect(closeButton, &QToolButton::clicked, this, [close = deps.close] { close(); });
    titleBar->addWidget(closeButton);
    column->addLayout(titleBar);

    // onAppear is moved out of deps, but close is copied, because the observer below captures it
    // again.
    account_ = new AccountSheetView(deps.model, std::move(deps.onAppear), deps.close);
    auto* scroll = new QScrollArea;
    scroll->setWidget(account_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    // setWidget turns on the widget's autoFillBackground, so this has to come after it, or the
    // card's gradient would be covered.
    account_->setAutoFillBackground(false);
    column->addWidget(scroll, 1);

    // The notification comes from any thread; the observer runs on the main thread.
    authWatch_ = notifications_.addObserver(std::string(SharedStorage::kAuthStateDidChange), deps.main,
                                            [&storage = deps.storage, close = deps.close] {
                                                // A change that leaves no user stored keeps the
                                                // sheet up.
                                                if (storage.loadAuthState().userId) close();
                                            });
}

SignInSheet::~SignInSheet() {
    notifications_.removeObserver(authWatch_);
}

void SignInSheet::resizeEvent(QResizeEvent*) {
    // At least 440 × 520 where the window allows, centred.
    const QSize size(std::min(width(), std::max(440, width() - 80)),
                     std::min(height(), std::max(520, height() - 80)));
    // A 1000 × 700 window gives a 920 × 620 card at (40, 40); a 480 × 500 one gives 440 × 500 at
    // (20, 0).
    panel_->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
}

void SignInSheet::showEvent(QShowEvent*) {
    // Ready for the address at once; the keyboard reaches the rest with Tab.
    account_->signedOutPanel()->emailField()->setFocus();
}

void SignInSheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Alpha 60 of 255 lets about three quarters of what lies behind show through; the card, being
    // a child, is painted on top.
    painter.fillRect(rect(), QColor(0, 0, 0, 60));
}

}  // namespace parlendo
