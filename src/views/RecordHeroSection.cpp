#include "views/RecordHeroSection.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QVBoxLayout>

#include "views/MacAppStateBridge.h"
#include "views/PlainTextLabel.h"
#include "views/RecordButton.h"
#include "views/RecordingIndicator.h"
#include "views/RetryButton.h"
#include "views/RevealAnimation.h"
#include "views/StructureMenuButton.h"
#include "views/Symbols.h"
#include "views/Theme.h"
#include "views/WaveformWidget.h"
#include "views/model/RecordArea.h"

namespace parlendo {
namespace {

QString css(const QColor& color) { return color.name(QColor::HexArgb); }

// A scroll box that asks for the height of its text at its width; QScrollArea would keep asking
// for the height of the first text it measured.
class LiveTextArea final : public QScrollArea {
  public:
    QSize sizeHint() const override {
        QSize hint = QScrollArea::sizeHint();
        const int frame = 2 * frameWidth();
        if (widget()) hint.setHeight(widget()->heightForWidth(width() - frame) + frame);
        return hint;
    }
};

}  // namespace

RecordHeroSection::RecordHeroSection(MacAppStateBridge& bridge, QWidget* parent) : QWidget(parent), bridge_(bridge) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 24, 0, 24);
    column->setSpacing(16);

    waveform_ = new WaveformWidget(80);
    auto* waveRow = new QHBoxLayout;
    waveRow->setContentsMargins(24, 0, 24, 0);
    waveRow->addWidget(waveform_);
    column->addLayout(waveRow);

    button_ = new RecordButton;
    column->addWidget(button_, 0, Qt::AlignHCenter);
    // Starts pass the sign-in gate; a stop always goes through, as the hotkey's does.
    QObject::connect(button_, &QAbstractButton::clicked, this, [this] { bridge_.state().handleRecordButton(); });

    auto* statusRow = new QHBoxLayout;
    statusRow->setContentsMargins(16, 0, 16, 0);
    statusRow->setSpacing(12);
    indicator_ = new RecordingIndicator;
    // An error can be a sentence, or a server's page: it shows as written and wraps within the
    // window instead of widening it.
    status_ = new PlainTextLabel;
    status_->setFont(theme::bodyFont());
    structure_ = new StructureMenuButton;
    auto* menu = new QMenu(structure_);
    for (const Structure& structure : Structure::allCases()) {
        QAction* action = menu->addAction(
            QString::fromUtf8(structure.displayName().data(), structure.displayName().size()));
        // Drawn as the menu first opens: at the start the five would cost a millisecond.
        QObject::connect(menu, &QMenu::aboutToShow, action, [action, symbol = structure.iconName()] {
            if (action->icon().isNull())
                action->setIcon(QIcon(symbols::pixmap(symbol, theme::cocoa(), 14, 2.0)));
        });
        QObject::connect(action, &QAction::triggered, this, [this, structure] {
            MacAppState& state = bridge_.state();
            state.currentStructure = structure;
            // Stored on a later turn; the choice is current at once either way.
            std::weak_ptr<MacAppState> weak = state.weak_from_this();
            QMetaObject::invokeMethod(this, [weak, structure] {
                if (const auto s = weak.lock()) s->setDefaultStructure(structure);
            }, Qt::QueuedConnection);
        });
    }
    structure_->setMenu(menu);
    statusRow->addWidget(indicator_);
    statusRow->addWidget(status_, 1);
    statusRow->addWidget(structure_);
    column->addLayout(statusRow);

    // Dictations that could not be transcribed, and the button that sends them again.
    keptRow_ = new QWidget;
    auto* keptRow = new QHBoxLayout(keptRow_);
    keptRow->setContentsMargins(16, 0, 16, 0);
    keptRow->setSpacing(8);
    keptLine_ = new QLabel;
    keptLine_->setFont(theme::captionFont());
    keptLine_->setWordWrap(true);
    theme::setTextColor(keptLine_, theme::taupe());
    retry_ = new RetryButton;
    QObject::connect(retry_, &QAbstractButton::clicked, this,
                     [this] { bridge_.state().retryKeptRecording(); });
    // The same capsule, for the recordings that cannot be read and can only go.
    discard_ = new RetryButton;
    discard_->setText(RecordArea::kDiscardTitle);
    QObject::connect(discard_, &QAbstractButton::clicked, this,
                     [this] { bridge_.state().discardUnreadableRecordings(); });
    keptRow->addWidget(keptLine_, 1);
    keptRow->addWidget(retry_);
    keptRow->addWidget(discard_);
    column->addWidget(keptRow_);

    liveText_ = new PlainTextLabel;
    liveText_->setLineSpacing(6);
    liveText_->setSelectable(true);
    liveText_->setFont(theme::systemFont(18));
    liveText_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The padding in the style sheet: the scroll area's sheet reaches the label and sets its margins.
    liveText_->setStyleSheet("color: " + css(theme::cocoa()) + "; padding: 16px;");
    liveArea_ = new LiveTextArea;
    liveArea_->setWidget(liveText_);
    liveArea_->setWidgetResizable(true);
    liveArea_->setFrameShape(QFrame::NoFrame);
    liveArea_->setMaximumHeight(140);
    liveArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    theme::styleScrollBar(liveArea_->verticalScrollBar());
    liveArea_->setStyleSheet("QScrollArea { background: " + css(theme::cream()) +
                             "; border-radius: 12px; } QScrollArea > QWidget > QWidget { background: transparent; }");
    auto* liveRow = new QHBoxLayout;
    liveRow->setContentsMargins(24, 0, 24, 0);
    liveRow->addWidget(liveArea_);
    column->addLayout(liveRow);

    hint_ = new QWidget;
    auto* hintColumn = new QVBoxLayout(hint_);
    hintColumn->setContentsMargins(0, 0, 0, 0);
    hintColumn->setSpacing(8);
    signInHint_ = new QLabel(RecordArea::kSignInHint);
    signInHint_->setFont(theme::bodyFont());
    signInHint_->setStyleSheet("color: " + css(theme::rose()));
    // It may name programs that hold the keys.
    hotkeyHint_ = new PlainTextLabel;
    hotkeyHint_->setAlignment(Qt::AlignHCenter);
    hotkeyHint_->setFont(theme::captionFont());
    hotkeyHint_->setStyleSheet("color: " + css(theme::withOpacity(theme::taupe(), 0.6)));
    hintColumn->addWidget(signInHint_, 0, Qt::AlignHCenter);
    hintColumn->addWidget(hotkeyHint_, 0, Qt::AlignHCenter);
    column->addWidget(hint_);
    liveReveal_ = new RevealAnimation(liveArea_);
    hintReveal_ = new RevealAnimation(hint_);

    QObject::connect(&bridge_, &MacAppStateBridge::dictationChanged, this, [this] { refresh(); });
    QObject::connect(&bridge_, &MacAppStateBridge::audioLevelChanged, this,
                     [this](float level) { waveform_->setLevel(level); });
    refresh();
}

void RecordHeroSection::refresh() {
    const MacAppState& state = bridge_.state();
    const RecordArea area = RecordArea::of(state);
    waveform_->setActive(state.isRecording.get());
    button_->setRecording(state.isRecording.get());
    indicator_->setRecording(area.showsIndicator && state.isRecording.get());
    status_->setText(QString::fromStdString(area.status.text));
    theme::setStyleSheetTextColor(status_, theme::color(area.status.color));
    const Structure structure = state.currentStructure.get();
    structure_->setStructure(std::string(structure.iconName()),
                             QString::fromUtf8(structure.displayName().data(), structure.displayName().size()));
    liveReveal_->setShown(!area.liveText.empty());
    liveText_->setText(QString::fromStdString(area.liveText));
    // The box grows with its text, up to its limit.
    liveArea_->updateGeometry();
    keptLine_->setText(QString::fromStdString(area.keptLine));
    keptRow_->setVisible(!area.keptLine.empty());
    retry_->setVisible(area.showsRetry);
    discard_->setVisible(area.showsDiscard);
    hintReveal_->setShown(area.showsHint);
    signInHint_->setVisible(area.showsSignInHint);
    hotkeyHint_->setText(QString::fromStdString(area.hotkeyHint));
}

}  // namespace parlendo
