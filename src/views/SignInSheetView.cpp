#include "views/SignInSheetView.h"

#include <algorithm>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMoveEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "views/AccountSheetView.h"
#include "views/SignedOutPanelView.h"
#include "views/SymbolButton.h"
#include "views/Theme.h"

namespace parlendo {
namespace {

// How deep the sheet's rows nest in layouts of their own, each settling in a pass of its own.
constexpr int kLayoutDepth = 8;

}  // namespace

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
    // button reached with Tab) is scrolled into sight, and so is what the panel says appeared.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now != nullptr && account_->isAncestorOf(now)) revealLater(now, now);
    });
    account_->signedOutPanel()->onReveal([this](QWidget* first, QWidget* last) { revealLater(first, last); });
    account_->installEventFilter(this);
}

SignInSheetView::~SignInSheetView() = default;

void SignInSheetView::reject() {
    // The host's flag decides whether the sheet is up; the model writes it.
    model_->close();
}

bool SignInSheetView::eventFilter(QObject* watched, QEvent* event) {
    // The account sheet's rows were laid out again (a row came or went): follow its height once
    // the pass is over.
    if (watched == account_ && event->type() == QEvent::LayoutRequest && !fitPending_) {
        fitPending_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                fitPending_ = false;
                fitToContent();
            },
            Qt::QueuedConnection);
    }
    return QDialog::eventFilter(watched, event);
}

void SignInSheetView::fitToContent() {
    // The scrolling column spans the sheet's whole width.
    const int wanted =
        account_->hasHeightForWidth() ? account_->heightForWidth(width()) : account_->sizeHint().height();
    const int content = scroll_->y() + wanted;
    // A window manager's frame comes off the screen's height too, once it has framed the sheet.
    QScreen* screen = this->screen();
    const int frame = isVisible() ? frameGeometry().height() - height() : 0;
    const int most = screen != nullptr ? screen->availableGeometry().height() - frame : QWIDGETSIZE_MAX;
    const int height = std::clamp(content, minimumHeight(), std::max(minimumHeight(), most));
    if (height != this->height()) resize(width(), height);
    keepOnScreen();
}

void SignInSheetView::keepOnScreen() {
    QScreen* screen = this->screen();
    if (!isVisible() || screen == nullptr) return;
    const QRect area = screen->availableGeometry();
    const QRect frame = frameGeometry();
    // Bottom edge within the screen, and above all the title bar.
    const int top = std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height()));
    if (top != frame.top()) move(frame.left(), top);
}

void SignInSheetView::moveEvent(QMoveEvent* event) {
    // A window manager placing a sheet as tall as the screen may push its title bar off the top;
    // checked once it has framed the sheet.
    if (event->spontaneous() && !placed_ && frameGeometry() != geometry()) {
        placed_ = true;
        QMetaObject::invokeMethod(this, [this] { keepOnScreen(); }, Qt::QueuedConnection);
    }
    QDialog::moveEvent(event);
}

void SignInSheetView::revealLater(QWidget* first, QWidget* last) {
    QMetaObject::invokeMethod(
        this,
        [this, first = QPointer<QWidget>(first), last = QPointer<QWidget>(last)] {
            // Layouts settle one level per pass of the event loop; settle them all first, so the
            // sheet takes its new height and the rows their places before anything scrolls.
            for (int pass = 0; pass < kLayoutDepth; ++pass)
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            fitToContent();
            for (int pass = 0; pass < kLayoutDepth; ++pass)
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            if (last) scroll_->ensureWidgetVisible(last, 0, 24);
            if (first) scroll_->ensureWidgetVisible(first, 0, 24);
        },
        Qt::QueuedConnection);
}

void SignInSheetView::setVisible(bool visible) {
    // Sized before the dialog places itself over its window, so it is placed whole.
    if (visible && !isVisible()) {
        ensurePolished();
        layout()->activate();
        fitToContent();
    }
    QDialog::setVisible(visible);
}

void SignInSheetView::showEvent(QShowEvent* event) {
    placed_ = false;
    QDialog::showEvent(event);
    // Ready for the address at once; the keyboard reaches the rest with Tab.
    account_->signedOutPanel()->emailField()->setFocus();
}

void SignInSheetView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), theme::backgroundGradient(rect()));
}

}  // namespace parlendo
