#include "views/ClipCard.h"

#include <QContextMenuEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <bit>

#include "views/ClipDetailsLine.h"
#include "views/ClipFullText.h"
#include "views/FocusRing.h"
#include "views/LineLimitedLabel.h"
#include "views/MacAppStateBridge.h"
#include "views/RestingCard.h"
#include "views/Symbols.h"
#include "views/Theme.h"
#include "views/model/ClipCardContent.h"

namespace parlendo {
namespace {

const QString kPasteLabel = "Paste";
const QString kPasteCopiedLabel = "Copied to clipboard";
constexpr std::chrono::milliseconds kPasteCopiedShown{2000};
// Around the upper part's content, and between its texts and the copy button.
constexpr int kPadding = 12;
constexpr int kCopyDiameter = 28;
// Between the preview and the details line under it.
constexpr int kTextsSpacing = 4;

QString css(const QColor& color) {
    return color.name(QColor::HexArgb);
}

QPushButton* actionButton(const std::string& symbol, const QString& text, bool prominent) {
    // A space keeps the label off the symbol; the accessible name stays the word itself.
    auto* button = new QPushButton(text.isEmpty() ? text : " " + text);
    button->setAccessibleName(text);
    button->setFont(theme::bodyFont());
    button->setIcon(QIcon(symbols::pixmap(symbol, prominent ? Qt::white : theme::cocoa(), 14, 2.0)));
    button->setCursor(Qt::PointingHandCursor);
    // Reached with Tab, not taken by a click: the ring then shows only where the keyboard is.
    button->setFocusPolicy(Qt::TabFocus);
    FocusRing::attach(button, 6);
    button->setStyleSheet(prominent
                              ? "QPushButton { background: " + css(theme::pink()) +
                                    "; color: white; border-radius: 6px; padding: 4px 10px; }"
                              : "QPushButton { background: white; color: " + css(theme::cocoa()) +
                                    "; border: 1px solid " + css(theme::withOpacity(theme::rose(), 0.5)) +
                                    "; border-radius: 6px; padding: 4px 10px; }");
    return button;
}

// The collapsed card's copy button: its symbol on a cream circle 28 across, which only its faint
// shadow sets off from the card.
class QuickCopyButton final : public QToolButton {
  public:
    static constexpr QSize kSize{kCopyDiameter, kCopyDiameter + 2};  // room below for the shadow

    QuickCopyButton() {
        setCursor(Qt::PointingHandCursor);
        setAccessibleName("Copy");
        setProperty("symbol", "doc.on.doc");
        setFixedSize(kSize);
        FocusRing::attach(this, kCopyDiameter / 2.0);
    }

  protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).drawPixmap(0, 0, face(devicePixelRatioF())); }

    // Every card's button looks the same: drawn once, and not again for each card on each repaint
    // of the list (antialiased circles are filled by Qt on several threads).
    static QPixmap face(qreal ratio) {
        const QString key = "quick-copy:" + QString::number(std::bit_cast<quint64>(ratio), 16);
        QPixmap face;
        if (QPixmapCache::find(key, &face)) return face;
        face = QPixmap(kSize * ratio);
        face.setDevicePixelRatio(ratio);
        face.fill(Qt::transparent);
        QPainter painter(&face);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF circle(0, 0, kCopyDiameter, kCopyDiameter);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 10));
        painter.drawEllipse(circle.translated(0, 1));
        painter.setBrush(theme::cream());
        painter.drawEllipse(circle);
        constexpr int kSymbol = 12;
        painter.drawPixmap(QPointF((kCopyDiameter - kSymbol) / 2.0, (kCopyDiameter - kSymbol) / 2.0),
                           symbols::pixmap("doc.on.doc", theme::taupe(), kSymbol, ratio));
        painter.end();
        QPixmapCache::insert(key, face);
        return face;
    }
};

// The texts changed, maybe while the card is hidden (a card moving on to another clip): every
// layout of it forgets the sizes it had worked out now, not at the next pass of the event loop,
// so that the card is measured right away.
void forgetMeasures(QLayout* layout) {
    layout->invalidate();
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QLayout* inner = item->layout()) forgetMeasures(inner);
        if (QWidget* widget = item->widget()) {
            widget->updateGeometry();
            if (widget->layout() != nullptr) forgetMeasures(widget->layout());
        }
    }
}

}  // namespace

ClipCard::ClipCard(MacAppStateBridge& bridge, TranscriptionEntry entry, const Clock& clock,
                   const SharedLayouts& shared, QWidget* parent)
    : QFrame(parent), bridge_(bridge), entry_(std::move(entry)), clock_(clock) {
    // As tall as its content: a long list scrolls rather than squeezing the cards.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    setFocusPolicy(Qt::TabFocus);
    body_ = new QWidget(this);
    body_->setObjectName("content");
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    upper_ = new QWidget;
    auto* upperRow = new QHBoxLayout(upper_);
    upperRow->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    upperRow->setSpacing(kPadding);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(kTextsSpacing);
    preview_ = new LineLimitedLabel;
    preview_->shareShapedWords(shared.words, shared.drawn);
    preview_->setWordWrap(true);
    preview_->setFont(theme::bodyFont());
    theme::setTextColor(preview_, theme::cocoa());
    preview_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    texts->addWidget(preview_);
    details_ = new ClipDetailsLine;
    details_->shareTexts(shared.texts, shared.drawn);
    texts->addWidget(details_);
    upperRow->addLayout(texts, 1);
    // The copy button's room in the row: the button itself lies on the card, where it stays when the
    // card draws its content itself.
    copyRoom_ = new QWidget;
    copyRoom_->setFixedSize(QuickCopyButton::kSize);
    upperRow->addWidget(copyRoom_, 0, Qt::AlignTop);
    column->addWidget(upper_);
    quickCopy_ = new QuickCopyButton;
    quickCopy_->setParent(this);
    QObject::connect(quickCopy_, &QToolButton::clicked, this, [this] { copyFormattedText(); });

    animation_.setDuration(theme::kStandardDurationMs);
    animation_.setEasingCurve(theme::standardCurve());
    animation_.setStartValue(0.0);
    animation_.setEndValue(1.0);
    QObject::connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const double t = value.toDouble();
        progress_ = startProgress_ + ((expandedShown_ ? 1.0 : 0.0) - startProgress_) * t;
        animatedHeight_ = qRound(fromHeight_ + (toHeight_ - fromHeight_) * t);
        if (lower_ && lower_->graphicsEffect())
            static_cast<QGraphicsOpacityEffect*>(lower_->graphicsEffect())->setOpacity(progress_);
        updateGeometry();
        update();
    });
    QObject::connect(&animation_, &QVariantAnimation::finished, this, [this] { finishMove(); });

    QObject::connect(&bridge_, &MacAppStateBridge::expandedClipChanged, this, [this] { refresh(); });
    refresh();
    moveTo(isExpanded(), false);
}

void ClipCard::buildLower() {
    lower_ = new QWidget;
    auto* lowerColumn = new QVBoxLayout(lower_);
    lowerColumn->setContentsMargins(0, 0, 0, 12);
    lowerColumn->setSpacing(12);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet("color: " + css(theme::withOpacity(theme::rose(), 0.3)));
    auto* dividerRow = new QHBoxLayout;
    dividerRow->setContentsMargins(12, 0, 12, 0);
    dividerRow->addWidget(divider);
    lowerColumn->addLayout(dividerRow);
    fullText_ = new ClipFullText(6, theme::rowTitleFont(), theme::cocoa());
    // Selectable after a click; Tab goes from the card straight to its buttons.
    fullText_->setFocusPolicy(Qt::ClickFocus);
    auto* textRow = new QHBoxLayout;
    textRow->setContentsMargins(16, 0, 16, 0);
    textRow->addWidget(fullText_);
    lowerColumn->addLayout(textRow);
    auto* actions = new QHBoxLayout;
    actions->setContentsMargins(12, 0, 12, 0);
    actions->setSpacing(12);
    rawSwitch_ = new QToolButton;
    rawSwitch_->setAutoRaise(true);
    rawSwitch_->setFont(theme::captionFont());
    theme::setTextColor(rawSwitch_, theme::pink());
    FocusRing::attach(rawSwitch_, 6);
    QObject::connect(rawSwitch_, &QToolButton::clicked, this, [this] {
        showRaw_ = !showRaw_;
        if (rawSwitched_) rawSwitched_(entry_.id, showRaw_);
        refresh();
    });
    auto* copy = copy_ = actionButton("doc.on.doc", "Copy", false);
    QObject::connect(copy, &QPushButton::clicked, this, [this] {
        bridge_.state().copyToClipboard(ClipCardContent::of(entry_, showRaw_).displayedText);
    });
    paste_ = actionButton("doc.on.clipboard", kPasteLabel, true);
    QObject::connect(paste_, &QPushButton::clicked, this, [this] { pasteDisplayedText(); });
    pasteCopied_.setSingleShot(true);
    pasteCopied_.setInterval(kPasteCopiedShown);
    QObject::connect(&pasteCopied_, &QTimer::timeout, this, [this] { showPasteLabel(kPasteLabel); });
    auto* remove = remove_ = actionButton("trash", QString(), false);
    remove->setAccessibleName("Delete");
    // Destructive: the symbol in the platform's red.
    remove->setIcon(QIcon(symbols::pixmap("trash", theme::color(ThemeColor::systemRed), 14, 2.0)));
    QObject::connect(remove, &QPushButton::clicked, this, [this] { deleteClip(); });
    actions->addWidget(rawSwitch_);
    actions->addStretch(1);
    actions->addWidget(copy);
    actions->addWidget(paste_);
    actions->addWidget(remove);
    lowerColumn->addLayout(actions);
    static_cast<QVBoxLayout*>(body_->layout())->addWidget(lower_);
    // Built after the cards around it: its buttons join the Tab order after the card's own.
    chainFocus(nullptr);
}

QWidget* ClipCard::chainFocus(QWidget* previous) {
    if (previous != nullptr) setTabOrder(previous, this);
    QWidget* last = this;
    for (QWidget* next : std::initializer_list<QWidget*>{quickCopy_, rawSwitch_, copy_, paste_, remove_}) {
        if (next == nullptr) continue;
        setTabOrder(last, next);
        last = next;
    }
    return last;
}

void ClipCard::pasteDisplayedText() {
    const std::string text = ClipCardContent::of(entry_, showRaw_).displayedText;
    std::weak_ptr<MacAppState> weak = bridge_.state().weak_from_this();
    QMetaObject::invokeMethod(
        &bridge_,
        [weak, text, card = QPointer<ClipCard>(this), id = entry_.id] {
            const auto state = weak.lock();
            if (!state) return;
            // Pasting nowhere (the window the user left is gone, or no target took the text)
            // leaves the text on the clipboard: the button says so for a moment, as long as the
            // card still shows the clip that was pasted.
            state->paste(text, [card, id](const std::string&, std::optional<WorkflowDeliveryAction> action) {
                if (!card || !action || card->entry_.id != id) return;
                if (action == WorkflowDeliveryAction::copyOnly) {
                    card->showPasteLabel(kPasteCopiedLabel);
                    card->pasteCopied_.start();
                } else {
                    card->pasteCopied_.stop();
                    card->showPasteLabel(kPasteLabel);
                }
            });
        },
        Qt::QueuedConnection);
}

void ClipCard::showPasteLabel(const QString& label) {
    paste_->setText(" " + label);
    paste_->setAccessibleName(label);
}

void ClipCard::setEntry(TranscriptionEntry entry, bool showRaw) {
    const bool sameClip = entry.id == entry_.id;
    entry_ = std::move(entry);
    showRaw_ = showRaw;
    measured_ = {};
    if (sameClip) {
        refresh();
        return;
    }
    // A card moved on to another clip takes that clip's state at once.
    animation_.stop();
    if (paste_) {
        pasteCopied_.stop();
        showPasteLabel(kPasteLabel);
    }
    const bool expanded = isExpanded();
    expandedShown_ = expanded;
    // Laid out once, by the move: each layout of the card measures all of its texts again.
    showContent();
    moveTo(expanded, false);
}

bool ClipCard::isExpanded() const {
    return bridge_.state().expandedClipId.get() == entry_.id;
}

void ClipCard::refresh() {
    showContent();
    const bool expanded = isExpanded();
    // A tap's change animates, here too; a deletion's takes effect at once.
    if (expanded != expandedShown_) moveTo(expanded, bridge_.isAnimatedChange() && isVisible());
    relayout();
}

void ClipCard::showContent() {
    const ClipCardContent content = ClipCardContent::of(entry_, showRaw_);
    const bool expanded = isExpanded();
    preview_->setText(QString::fromStdString(content.preview));
    details_->setDetails(symbols::pixmap(content.formatSymbol, theme::taupe(), 9, devicePixelRatioF()),
                         QString::fromStdString(content.formatLabel), elapsedNow(),
                         QString::fromStdString(content.wordCount));
    if (expanded && !lower_) buildLower();
    if (lower_) {
        fullText_->setText(QString::fromStdString(content.displayedText));
        rawSwitch_->setText(QString::fromStdString(content.rawSwitchLabel));
        rawSwitch_->setAccessibleName(rawSwitch_->text());
    }
    contentChanged();
}

void ClipCard::contentChanged() {
    // Read out from the card, which is all there is of the clip while it draws its content itself.
    setAccessibleName(preview_->text());
    setAccessibleDescription(details_->accessibleName());
    if (drawsContent()) update();
}

bool ClipCard::drawsContent() const {
    return body_->isHidden();
}

void ClipCard::moveTo(bool expanded, bool animated) {
    expandedShown_ = expanded;
    const int from = height();
    // Three lines while collapsed.
    preview_->setLineLimit(expanded ? 0 : kCollapsedPreviewLines);
    copyRoom_->setVisible(!expanded);
    quickCopy_->setVisible(!expanded);
    measured_ = {};
    animation_.stop();
    // The widgets show the content on the way and expanded.
    if (expanded || animated) body_->show();
    if (!animated) {
        progress_ = expanded ? 1 : 0;
        if (lower_) lower_->setVisible(expanded);
        finishMove();
        return;
    }
    if (lower_) {
        lower_->setVisible(true);
        auto* fade = new QGraphicsOpacityEffect(lower_);
        fade->setOpacity(progress_);
        lower_->setGraphicsEffect(fade);
    }
    startProgress_ = progress_;
    fromHeight_ = from;
    animatedHeight_ = from;
    toHeight_ = expanded ? naturalHeight(width()) : upper_->heightForWidth(width());
    animation_.start();
}

void ClipCard::finishMove() {
    if (lower_) {
        lower_->setGraphicsEffect(nullptr);
        lower_->setVisible(expandedShown_);
    }
    // Collapsed at rest the card draws its content itself: a long list scrolls over thousands of
    // cards, and laying out and painting the widgets of each cost more than drawing what they show.
    body_->setVisible(expandedShown_);
    relayout();
    update();
}

int ClipCard::naturalHeight(int width) const {
    for (const Measure& measure : measured_) {
        if (measure.width == width) return measure.height;
    }
    const int height = body_->layout()->totalHeightForWidth(width);
    // The newest measure first; the older one drops out.
    measured_[1] = measured_[0];
    measured_[0] = Measure{width, height >= 0 ? height : body_->sizeHint().height()};
    return measured_[0].height;
}

int ClipCard::heightForWidth(int width) const {
    return isAnimating() ? animatedHeight_ : naturalHeight(width);
}

QSize ClipCard::sizeHint() const {
    const int width = body_->sizeHint().width();
    return QSize(width, heightForWidth(this->width() > 0 ? this->width() : width));
}

QSize ClipCard::minimumSizeHint() const {
    return QSize(body_->minimumSizeHint().width(), 0);
}

void ClipCard::resizeEvent(QResizeEvent*) {
    placeContent();
}

void ClipCard::relayout() {
    measured_ = {};
    forgetMeasures(body_->layout());
    // Not before the list gives the card its width: a measure at the default one would be thrown away.
    if (testAttribute(Qt::WA_Resized)) placeContent();
    updateGeometry();
}

void ClipCard::placeContent() {
    body_->setGeometry(0, 0, width(), naturalHeight(width()));
    quickCopy_->setGeometry(
        QRect(QPoint(width() - kPadding - kCopyDiameter, kPadding), QuickCopyButton::kSize));
    if (!drawsContent()) return;
    // Where the row's layout would put the texts, which it does not lay out while hidden: beside the
    // copy button and at least as tall, what is left over going to the preview. The preview is
    // measured at its own width, as it is when shown.
    const int textsWidth = width() - 3 * kPadding - kCopyDiameter;
    const int previewHeight = preview_->heightForWidth(textsWidth);
    const int detailsHeight = details_->sizeHint().height();
    const int textsHeight =
        std::max(previewHeight + kTextsSpacing + detailsHeight, QuickCopyButton::kSize.height());
    preview_->setGeometry(kPadding, kPadding, textsWidth, previewHeight);
    details_->setGeometry(kPadding, kPadding + textsHeight - detailsHeight, textsWidth, detailsHeight);
}

QString ClipCard::elapsedText() const {
    return details_->elapsed();
}

QString ClipCard::elapsedNow() const {
    return QString::fromStdString(ClipCardContent::elapsedText(entry_.timestamp, clock_.now()));
}

void ClipCard::refreshElapsed() {
    const QString elapsed = elapsedNow();
    if (elapsed == details_->elapsed()) return;
    details_->setElapsed(elapsed);
    contentChanged();
}

void ClipCard::copyFormattedText() {
    bridge_.state().copyToClipboard(entry_.formattedText);
}

void ClipCard::deleteClip() {
    std::weak_ptr<MacAppState> weak = bridge_.state().weak_from_this();
    // Queued: the card itself goes away when the history reloads.
    QMetaObject::invokeMethod(
        &bridge_,
        [weak, id = entry_.id] {
            if (const auto state = weak.lock()) state->deleteHistoryEntry(id);
        },
        Qt::QueuedConnection);
}

void ClipCard::keyPressEvent(QKeyEvent* event) {
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    const int key = event->key();
    if (plain && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
        toggleExpanded();
        return;
    }
    QFrame::keyPressEvent(event);
}

void ClipCard::mouseReleaseEvent(QMouseEvent* event) {
    const QRect upper = drawsContent() ? rect() : upper_->geometry();
    if (event->button() != Qt::LeftButton || !upper.contains(event->position().toPoint())) return;
    toggleExpanded();
}

void ClipCard::toggleExpanded() {
    MacAppState& state = bridge_.state();
    const std::optional<Uuid> next = isExpanded() ? std::nullopt : std::optional<Uuid>(entry_.id);
    bridge_.withAnimation([&] { state.expandedClipId = next; });
}

void ClipCard::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu;
    QObject::connect(menu.addAction("Copy"), &QAction::triggered, this, [this] { copyFormattedText(); });
    QObject::connect(menu.addAction("Delete"), &QAction::triggered, this, [this] { deleteClip(); });
    menu.exec(event->globalPos());
}

void ClipCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (progress_ == 0) {
        paintRestingCard(painter, rect());
        if (drawsContent()) paintContent(painter);
        if (hasFocus()) theme::drawFocusRing(painter, restingCardBox(rect()), kRestingCardRadius);
        return;
    }
    // The outline and the shadow follow the expansion as it moves.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -3);
    QPainterPath shadow;
    shadow.addRoundedRect(box.translated(0, 1 + progress_), 12, 12);
    painter.fillPath(shadow, QColor(0, 0, 0, qRound(8 + 7 * progress_)));
    QPainterPath shape;
    shape.addRoundedRect(box, 12, 12);
    painter.fillPath(shape, theme::cream());
    if (progress_ > 0) {
        painter.setPen(QPen(theme::withOpacity(theme::rose(), 0.3 * progress_), 1));
        painter.drawPath(shape);
    }
    if (hasFocus()) theme::drawFocusRing(painter, box, 12);
}

void ClipCard::paintContent(QPainter& painter) {
    // As the widgets draw themselves, where they would be.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    preview_->paintOn(painter, preview_->geometry());
    details_->paintOn(painter, details_->geometry().topLeft(), details_->height());
    painter.restore();
}

}  // namespace parlendo
