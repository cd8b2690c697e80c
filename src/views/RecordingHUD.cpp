#include "views/RecordingHUD.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "views/MacAppStateBridge.h"
#include "views/PlainTextLabel.h"
#include "views/RecordingIndicator.h"
#include "views/RetryButton.h"
#include "views/Symbols.h"
#include "views/Theme.h"
#include "views/WaveformWidget.h"
#include "views/model/RecordingPanelContent.h"

namespace parlendo {
namespace {

// The chip: icon and label on a cream capsule.
class Chip final : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme::withOpacity(theme::cream(), 0.6));
        painter.drawRoundedRect(rect(), height() / 2.0, height() / 2.0);
    }
};

QString colorCss(const QColor& color) { return color.name(QColor::HexArgb); }

// The frosted material as it looks over a light desktop, for windows nothing shows through.
const QColor kOpaqueFrost(236, 230, 227);

}  // namespace

RecordingHUD::RecordingHUD(MacAppStateBridge& bridge, QWidget* parent) : QWidget(parent), bridge_(bridge) {
    setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    waveform_ = new WaveformWidget(48);
    column->addWidget(waveform_);

    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    indicator_ = new RecordingIndicator;
    // An error shows whole and as written, over as many lines as it takes.
    status_ = new PlainTextLabel;
    status_->setFont(theme::bodyFont());
    auto* chip = new Chip;
    auto* chipRow = new QHBoxLayout(chip);
    chipRow->setContentsMargins(8, 4, 8, 4);
    chipRow->setSpacing(4);
    chipIcon_ = new QLabel;
    chipLabel_ = new QLabel;
    chipLabel_->setFont(theme::captionFont());
    chipLabel_->setStyleSheet("color: " + colorCss(theme::taupe()));
    chipRow->addWidget(chipIcon_);
    chipRow->addWidget(chipLabel_);
    // Offered while a failure that kept its recording shows; a click leaves the keyboard where it is.
    retry_ = new RetryButton;
    QObject::connect(retry_, &QAbstractButton::clicked, this,
                     [this] { bridge_.state().retryKeptRecording(); });
    row->addWidget(indicator_, 0, Qt::AlignVCenter);
    row->addWidget(status_);
    row->addStretch(1);
    row->addWidget(retry_, 0, Qt::AlignVCenter);
    // Centred beside a status of several lines, not stretched to its height.
    row->addWidget(chip, 0, Qt::AlignVCenter);
    column->addLayout(row);

    liveText_ = new PlainTextLabel;
    liveText_->setLineSpacing(4);
    liveText_->setSelectable(true);
    liveText_->setFont(theme::systemFont(18));
    // The padding in the style sheet: the scroll area's sheet reaches the label and sets its margins.
    liveText_->setStyleSheet("padding: 16px;");
    theme::setTextColor(liveText_, theme::cocoa());
    // The cream box stays put behind the text as it scrolls.
    liveArea_ = new QScrollArea;
    liveArea_->setObjectName("liveArea");
    liveArea_->setWidget(liveText_);
    liveArea_->setWidgetResizable(true);
    liveArea_->setFrameShape(QFrame::NoFrame);
    liveArea_->setStyleSheet("#liveArea { background: " + colorCss(theme::cream()) +
                             "; border-radius: 12px; } #liveArea > QWidget > QWidget { background: transparent; }");
    liveArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    theme::styleScrollBar(liveArea_->verticalScrollBar());
    column->addWidget(liveArea_);

    QObject::connect(&bridge_, &MacAppStateBridge::dictationChanged, this, [this] { refresh(); });
    QObject::connect(&bridge_, &MacAppStateBridge::audioLevelChanged, this,
                     [this](float level) { waveform_->setLevel(level); });
    refresh();
}

bool RecordingHUD::showsWaveform() const { return !waveform_->isHidden(); }

void RecordingHUD::refresh() {
    QWidget* panel = window();
    const QSize before = panel->size();
    const MacAppState& state = bridge_.state();
    const RecordingPanelContent content = RecordingPanelContent::of(state);
    waveform_->setVisible(content.showsWaveform);
    waveform_->setActive(content.showsWaveform);
    indicator_->setRecording(state.isRecording.get());
    status_->setText(QString::fromStdString(content.status.text));
    retry_->setVisible(content.showsRetry);
    theme::setStyleSheetTextColor(status_, theme::color(content.status.color));
    chipIcon_->setPixmap(symbols::pixmap(content.chipSymbol, theme::taupe(), 9, devicePixelRatioF()));
    chipLabel_->setText(QString::fromStdString(content.chipLabel));
    liveText_->setText(QString::fromStdString(content.liveText));
    // As tall as the text, up to the box's limit; a longer text scrolls inside it.
    const int textWidth = kWidth - layout()->contentsMargins().left() - layout()->contentsMargins().right();
    liveArea_->setFixedHeight(std::min(kLiveTextMaxHeight, liveText_->heightForWidth(textWidth)));
    // Shown only at its height: showing a widget lays the window out at once, and a box shown at
    // its old height would size the window twice.
    liveArea_->setVisible(!content.liveText.empty());
    // The status as tall as its lines at the width the row leaves it: laid out once for the
    // width, then again for the height.
    layout()->activate();
    status_->setFixedHeight(status_->heightForWidth(status_->width()));
    // The window follows the content's height.
    layout()->activate();
    adjustSize();
    if (panel != this) panel->adjustSize();
    // A window that changed size is drawn whole when the X server exposes it, right after
    // whatever this turn left for the next; drawn now, in this turn, the expose finds it drawn
    // and the event loop takes the X server's requests in between.
    if (panel->isVisible() && panel->size() != before) panel->repaint();
}

QPainterPath RecordingHUD::cardShape(const QRectF& rect) {
    QPainterPath shape;
    shape.addRoundedRect(rect, kCornerRadius, kCornerRadius);
    return shape;
}

void RecordingHUD::setSeeThrough(bool seeThrough) {
    if (seeThrough == seeThrough_) return;
    seeThrough_ = seeThrough;
    update();
}

void RecordingHUD::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = cardShape(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    // A frosted layer with the cream over it at half strength, so the cream box of the live text
    // stands out from it.
    if (seeThrough_) {
        // The desktop shows through, softened.
        painter.fillPath(shape, theme::withOpacity(Qt::white, 0.55));
        painter.fillPath(shape, theme::withOpacity(theme::cream(), 0.5));
    } else {
        // Nothing behind the window would show through: an opaque frost, and the window's own
        // shape cuts the corners; filling the whole rectangle leaves no half-covered pixel at the
        // edge of that shape.
        painter.fillRect(rect(), kOpaqueFrost);
        painter.fillRect(rect(), theme::withOpacity(theme::cream(), 0.5));
    }
    painter.setPen(QPen(theme::withOpacity(theme::rose(), 0.3), 1));
    painter.drawPath(shape);
}

}  // namespace parlendo
