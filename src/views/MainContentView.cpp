#include "views/MainContentView.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QVBoxLayout>

#include "views/ClipTimelineSection.h"
#include "views/MacAppStateBridge.h"
#include "views/RecordHeroSection.h"
#include "views/SheetPresentation.h"
#include "views/SymbolButton.h"
#include "views/Theme.h"

namespace parlendo {
namespace {

class Dot final : public QWidget {
  public:
    Dot() { setFixedSize(8, 8); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme::pink());
        painter.drawEllipse(rect());
    }
};

}  // namespace

MainContentView::MainContentView(MacAppState& state, const Clock& clock, SignInSheetFactory makeSignInSheet,
                                 QWidget* parent)
    : QWidget(parent),
      backdrop_([](const QRectF& rect) { return QBrush(theme::backgroundGradient(rect)); }),
      bridge_(std::make_unique<MacAppStateBridge>(state)),
      makeSignInSheet_(std::move(makeSignInSheet)) {
    // Its backdrop covers every pixel it is asked to paint: nothing behind it is painted first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget;
    header->setObjectName("header");
    header->setAttribute(Qt::WA_StyledBackground);
    header->setStyleSheet(
        "#header { background: " + theme::withOpacity(theme::cream(), 0.65).name(QColor::HexArgb) + "; }");
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 12, 16, 12);
    headerRow->setSpacing(12);
    headerRow->addSpacing(70);
    auto* wordmark = new QLabel("Parlendo");
    wordmark->setFont(theme::wordmarkFont(18));
    wordmark->setStyleSheet("color: " + theme::cocoa().name());
    headerRow->addWidget(wordmark);
    headerRow->addStretch(1);
    dot_ = new Dot;
    headerRow->addWidget(dot_);
    auto* gear = makeSymbolButton("gear", theme::taupe(), 14);
    gear->setAccessibleName("Settings");
    QObject::connect(gear, &QToolButton::clicked, this, [this] { bridge_->state().showSettings = true; });
    headerRow->addWidget(gear);
    column->addWidget(header);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet("color: " + theme::withOpacity(theme::rose(), 0.3).name(QColor::HexArgb));
    column->addWidget(divider);

    auto* content = new QWidget;
    auto* contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(0, 0, 0, 24);
    contentColumn->setSpacing(24);
    recordArea_ = new RecordHeroSection(*bridge_);
    clips_ = new ClipTimelineSection(*bridge_, clock);
    contentColumn->addWidget(recordArea_);
    contentColumn->addWidget(clips_);
    contentColumn->addStretch(1);
    scroll_ = new QScrollArea;
    scroll_->setWidget(content);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The gradient behind shows through the whole column.
    scroll_->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    // Always in its place: the column does not shift sideways when the history outgrows the window.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    theme::styleScrollBar(scroll_->verticalScrollBar());
    clips_->followScrollArea(scroll_);
    column->addWidget(scroll_, 1);

    auto refreshDot = [this] { dot_->setVisible(bridge_->state().isRecording.get()); };
    QObject::connect(bridge_.get(), &MacAppStateBridge::dictationChanged, this, refreshDot);
    refreshDot();

    QObject::connect(bridge_.get(), &MacAppStateBridge::showSignInChanged, this,
                     [this](bool show) { presentSignInSheet(show); });
    presentSignInSheet(state.showSignIn.get());
}

void MainContentView::presentSignInSheet(bool show) {
    if (!makeSignInSheet_ || show == (signInSheet_ != nullptr)) return;
    if (!show) {
        dismissSheet(*signInSheet_);
        signInSheet_ = nullptr;
        return;
    }
    // The sheet's model may finish a sign-in after this view has gone.
    signInSheet_ = makeSignInSheet_([view = QPointer<MainContentView>(this)] {
        if (view) view->bridge_->state().showSignIn = false;
    });
    presentAsSheet(*signInSheet_, *this);
}

MainContentView::~MainContentView() {
    // The sheet belongs to the window, which may outlive this content.
    delete signInSheet_;
}

void MainContentView::showEvent(QShowEvent*) {
    // Nobody signed in: ask for the sign-in sheet as the window comes up.
    MacAppState& state = bridge_->state();
    if (!state.isSignedIn.get()) state.showSignIn = true;
}

void MainContentView::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~(Qt::KeypadModifier | Qt::ControlModifier);
    const int key = event->key();
    if (modifiers != Qt::NoModifier || (key != Qt::Key_Home && key != Qt::Key_End)) {
        QWidget::keyPressEvent(event);
        return;
    }
    QScrollBar* bar = scroll_->verticalScrollBar();
    if (key == Qt::Key_Home) {
        bar->setValue(bar->minimum());
        return;
    }
    // The heights of the clips not yet seen are estimates, put right as the last ones are measured
    // on the way: what the end is may move once.
    for (int step = 0; step < 4 && bar->value() != bar->maximum(); ++step) bar->setValue(bar->maximum());
}

void MainContentView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    backdrop_.paint(painter, event->rect(), size(), devicePixelRatioF());
}

}  // namespace parlendo
