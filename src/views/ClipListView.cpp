#include "views/ClipListView.h"

#include <QApplication>
#include <QScrollBar>

#include "views/DrawnWords.h"
#include "views/MacAppStateBridge.h"
#include "views/PreparedTexts.h"
#include "views/ShapedWords.h"

namespace parlendo {

ClipListView::ClipListView(MacAppStateBridge& bridge, const Clock& clock, QWidget* parent)
    : QWidget(parent),
      bridge_(bridge),
      clock_(clock),
      layouts_{std::make_shared<ShapedWords>(), std::make_shared<DrawnWords>(),
               std::make_shared<PreparedTexts>()} {
    // As tall as the cards; never wider than what holds it.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setMinimumWidth(0);
    setFixedHeight(0);
    // Connected before any card is: the cards change their own state first, then ask to be placed.
    QObject::connect(&bridge_, &MacAppStateBridge::expandedClipChanged, this, [this] {
        layout_.setExpanded(bridge_.state().expandedClipId.get());
        scheduleLayout();
    });
}

void ClipListView::setClips(const std::vector<TranscriptionEntry>& history, std::vector<std::size_t> rows) {
    layout_.setClips(history, std::move(rows));
    forgetRawOfUnlisted();
    layout_.setExpanded(bridge_.state().expandedClipId.get());
    placeCards(false);
}

void ClipListView::addInFront(const std::vector<TranscriptionEntry>& history, std::vector<std::size_t> rows,
                              std::size_t added, std::size_t droppedAtEnd) {
    layout_.addInFront(history, std::move(rows), added, droppedAtEnd);
    forgetRawOfUnlisted();
    placeCards(false);
}

void ClipListView::forgetRawOfUnlisted() {
    // Few clips, if any, show their raw transcript.
    std::erase_if(showingRaw_, [this](const Uuid& id) { return !layout_.rowOf(id); });
}

void ClipListView::followScrollArea(QScrollArea* area) {
    area_ = area;
    area->viewport()->installEventFilter(this);
    QObject::connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this,
                     [this] { placeCards(true); });
    scheduleLayout();
}

std::vector<ClipCard*> ClipListView::cards() const {
    std::vector<ClipCard*> cards;
    for (const Placed& placed : placed_) cards.push_back(placed.card);
    return cards;
}

bool ClipListView::event(QEvent* event) {
    // A card asks for this when its height changes (an expansion under way, the raw switch).
    if (event->type() == QEvent::LayoutRequest) {
        placeCards(true);
        return true;
    }
    return QWidget::event(event);
}

bool ClipListView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) scheduleLayout();
    return QWidget::eventFilter(watched, event);
}

void ClipListView::resizeEvent(QResizeEvent*) {
    placeCards(false);
}

void ClipListView::scheduleLayout() {
    QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
}

std::pair<int, int> ClipListView::visibleSpan() const {
    if (!area_) return {0, height()};
    const QWidget* viewport = area_->viewport();
    const int top = -mapTo(viewport, QPoint(0, 0)).y();
    return {top, top + viewport->height()};
}

ClipListLayout::Rows ClipListView::nearRows() const {
    const auto [top, bottom] = visibleSpan();
    // Half a view beyond either edge: the next step of a scroll finds its cards built.
    const int margin = (bottom - top) / 2;
    return layout_.rowsBetween(std::max(0, top - margin), std::max(0, bottom + margin));
}

void ClipListView::placeCards(bool anchored) {
    if (placing_) return;
    placing_ = true;
    layout_.setWidth(cardWidth());
    const auto [visibleTop, visibleBottom] = visibleSpan();
    const ClipListLayout::Rows atTop =
        layout_.rowsBetween(std::max(0, visibleTop), std::max(0, visibleTop) + 1);
    const bool anchor = anchored && area_ && atTop.end > atTop.first;
    const int anchorTop = anchor ? layout_.top(atTop.first) : 0;
    // Measuring may show more or fewer rows near the view than the estimates did.
    ClipListLayout::Rows rows = nearRows();
    for (int pass = 0; pass < 4; ++pass) {
        assignCards(rows);
        const ClipListLayout::Rows again = nearRows();
        if (again.first == rows.first && again.end == rows.end) break;
        rows = again;
    }
    if (const std::optional<int> mean = layout_.meanCollapsedHeight()) layout_.setEstimate(*mean);
    for (const Placed& placed : placed_) {
        placed.card->setGeometry(kSideMargin, layout_.top(placed.row), cardWidth(),
                                 layout_.height(placed.row));
        placed.card->show();
    }
    chainFocus();
    const int total = layout_.totalHeight();
    if (height() != total) {
        setFixedHeight(total);
        settleColumn();
    }
    if (anchor) keepTheViewStill(atTop.first, anchorTop);
    placing_ = false;
}

void ClipListView::assignCards(ClipListLayout::Rows rows) {
    std::vector<Placed> leaving = std::move(placed_);
    placed_.clear();
    for (std::size_t row = rows.first; row < rows.end; ++row) {
        // The clip's own card when it has one: its state and its movement stay with it.
        const auto own = std::find_if(leaving.begin(), leaving.end(), [&](const Placed& placed) {
            return placed.card != nullptr && placed.card->entry().id == layout_.clip(row).id;
        });
        if (own == leaving.end()) {
            placed_.push_back({row, nullptr});
            continue;
        }
        placed_.push_back({row, std::exchange(own->card, nullptr)});
    }
    // The cards of rows gone serve the rows come as they are, shown: hiding a card and showing it
    // again costs more than the rest of moving it on to another clip.
    // One that holds the keyboard's focus is hidden, so that the focus leaves with its clip.
    std::vector<ClipCard*> moving;
    for (const Placed& gone : leaving) {
        if (gone.card == nullptr) continue;
        if (gone.card->isAncestorOf(QApplication::focusWidget())) {
            // The list takes the focus first: hidden with it, the card would pass it to a
            // neighbour, which the scroll area would scroll back into view in the middle of this.
            setFocus(Qt::OtherFocusReason);
            gone.card->hide();
            spare_.push_back(gone.card);
        } else {
            moving.push_back(gone.card);
        }
    }
    for (Placed& placed : placed_) {
        if (placed.card == nullptr && !moving.empty()) {
            placed.card = moving.back();
            moving.pop_back();
        }
        if (placed.card == nullptr) {
            if (spare_.empty()) {
                placed.card = new ClipCard(bridge_, layout_.clip(placed.row), clock_, layouts_, this);
                // Styled before it is measured: its fonts and margins count.
                placed.card->ensurePolished();
                placed.card->onRawSwitched([this](const Uuid& id, bool raw) {
                    if (raw)
                        showingRaw_.insert(id);
                    else
                        showingRaw_.erase(id);
                });
            } else {
                placed.card = spare_.back();
                spare_.pop_back();
            }
        }
        takeCard(placed.row, placed.card);
    }
    for (ClipCard* card : moving) {
        card->hide();
        spare_.push_back(card);
    }
}

void ClipListView::takeCard(std::size_t row, ClipCard* card) {
    const TranscriptionEntry& entry = layout_.clip(row);
    const bool raw = showingRaw_.contains(entry.id);
    if (!(card->entry() == entry) || card->showsRaw() != raw) card->setEntry(entry, raw);
    const int height = card->heightForWidth(cardWidth());
    // A card on its way between collapsed and expanded shows a height of the moment.
    if (card->isAnimating())
        layout_.setShownHeight(row, height);
    else
        layout_.setMeasured(row, height);
}

void ClipListView::chainFocus() {
    std::vector<ClipCard*> order = cards();
    if (order == chained_) return;
    QWidget* last = nullptr;
    for (ClipCard* card : order) last = card->chainFocus(last);
    chained_ = std::move(order);
}

void ClipListView::settleColumn() {
    // What holds the list takes its new height now, not at the next pass of the event loop: the
    // window is drawn once, with the cards and the column in their final places, and the scroll
    // bar reaches far enough for the view to be kept still.
    for (QWidget* holder = parentWidget(); holder != nullptr; holder = holder->parentWidget()) {
        QCoreApplication::sendPostedEvents(holder, QEvent::LayoutRequest);
        if (area_ && holder == area_->viewport()) break;
    }
}

void ClipListView::keepTheViewStill(std::size_t anchorRow, int anchorTop) {
    const int shift = layout_.top(anchorRow) - anchorTop;
    if (shift == 0) return;
    QScrollBar* bar = area_->verticalScrollBar();
    bar->setValue(bar->value() + shift);
}

}  // namespace parlendo
