#include "views/SignInSheetView.h"

#include <algorithm>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "views/AccountSheetView.h"
#include "views/SignedOutPanelView.h"
#include "views/SymbolButton.h"
#include "views/Theme.h"

namespace parlendo {

SignInSheetView::SignInSheetView(std::unique_ptr<SignInSheet> model, QWidget* parent)
    : QDialog(parent), model_(std::move(model)) {
    const QString title = QString::fromUtf8(SignInSheet::kTitle.data(), qsizetype(SignInSheet::kTitle.size()));
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* titleBar = new QHBoxLayout;
    titleBar->setContentsMargins(24, 24, 24, 0);
    auto* titleLabel = new QLabel(title);
    titleLabel->setFont(theme::titleFont());
    theme::setTextColor(titleLabel, theme::cocoa());
    titleBar->addWidget(titleLabel);
    titleBar->addStretch(1);
    close_ = makeSymbolButton(std::string(SignInSheet::kCloseSymbol), theme::taupe(), 20);
    close_->setAccessibleName("Close");
    connect(close_, &QToolButton::clicked, this, [this] { model_->close(); });
    titleBar->addWidget(close_);
    column->addLayout(titleBar);

    account_ = new AccountSheetView(
        model_->account(), [this] { model_->appear(); }, [this] { model_->close(); });
    auto* scroll = scroll_ = new QScrollArea;
    // The account sheet's own frame: at least 400 × 500 below the title.
    scroll->setMinimumSize(400, 500);
    scroll->setWidget(account_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // No scroll indicators: the wheel, a drag and the keyboard's focus still scroll it.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    account_->setAutoFillBackground(false);
    column->addWidget(scroll, 1);
    // At least 440 × 520, and never less than the title above the account sheet's own 400 × 500.
    setMinimumSize(column->minimumSize().expandedTo(QSize(kMinimumWidth, kMinimumHeight)));
    resize(minimumSize());

    // Without scroll bars, whatever takes the keyboard (the code field as a code goes out, a
    // button reached with Tab) is scrolled into sight once the rows have been laid out.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now == nullptr || !account_->isAncestorOf(now)) return;
        QMetaObject::invokeMethod(
            this, [this, field = QPointer<QWidget>(now)] {
                if (field) scroll_->ensureWidgetVisible(field, 0, 24);
            },
            Qt::QueuedConnection);
    });
}

SignInSheetView::~SignInSheetView() = default;

void SignInSheetView::reject() {
    // The host's flag decides whether the sheet is up; the model writes it.
    model_->close();
}

void SignInSheetView::showEvent(QShowEvent* event) {
    // As tall as its content where the window allows, never below the least size; then centred
    // over the window.
    if (QWidget* host = parentWidget()) {
        const int content = scroll_->y() + account_->sizeHint().height();
        resize(width(), std::clamp(content, minimumHeight(), std::max(minimumHeight(), host->window()->height())));
    }
    QDialog::showEvent(event);
    // Ready for the address at once; the keyboard reaches the rest with Tab.
    account_->signedOutPanel()->emailField()->setFocus();
}

void SignInSheetView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), theme::backgroundGradient(rect()));
}

}  // namespace parlendo
