/*
 * Builds the column with the "RECENT" header, the search bar, the empty state and the list of
 * cards, and keeps it in step with the history and the query. A typed query or a history replaced
 * as a whole goes through showClips, which lists the found rows anew; a clip added in front goes
 * through historyChanged, which hands the list just the difference. Both end in showEmptyState,
 * which queues refreshElapsed while the section is visible. That method updates the times on the
 * cards in sight and sets a single-shot timer for the next change, so it is run again by its own
 * timer, by scrolling and by the section being shown.
 */
#include "views/ClipTimelineSection.h"

#include <QHBoxLayout>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "views/ClipCard.h"
#include "views/MacAppStateBridge.h"
#include "views/RevealAnimation.h"
#include "views/SymbolButton.h"
#include "views/Symbols.h"
#include "views/Theme.h"
#include "views/model/ClipCardContent.h"
#include "views/model/ClipList.h"

namespace parlendo {
namespace {

// The alpha goes first, as in #ffrrggbb for an opaque colour, so a translucent theme colour keeps
// its opacity in a style sheet.
QString css(const QColor& color) {
    return color.name(QColor::HexArgb);
}

}  // namespace

ClipTimelineSection::ClipTimelineSection(MacAppStateBridge& bridge, const Clock& clock, QWidget* parent)
    : QWidget(parent), bridge_(bridge), clock_(clock) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(24, 0, 24, 0);
    auto* recent = new QLabel("RECENT");
    recent->setFont(theme::bodyFont());
    recent->setStyleSheet("color: " + css(theme::taupe()));
    // The toggle starts in its "search closed" form, to match the bar hidden further down;
    // toggleSearch changes both together.
    toggle_ = makeSymbolButton(ClipList::searchToggleSymbol(false), theme::taupe(), 12);
    toggle_->setAccessibleName(ClipList::searchToggleName(false));
    QObject::connect(toggle_, &QToolButton::clicked, this, [this] { toggleSearch(); });
    header->addWidget(recent);
    header->addStretch(1);
    header->addWidget(toggle_);
    column->addLayout(header);

    searchBar_ = new QWidget;
    searchBar_->setAttribute(Qt::WA_StyledBackground);
    searchBar_->setObjectName("searchBar");
    searchBar_->setStyleSheet("#searchBar { background: " + css(theme::cream()) + "; border-radius: 8px; }");
    auto* bar = new QHBoxLayout(searchBar_);
    bar->setContentsMargins(12, 8, 12, 8);
    bar->setSpacing(8);
    auto* glass = new QLabel;
    glass->setPixmap(symbols::pixmap("magnifyingglass", theme::taupe(), 12, 2.0));
    field_ = new QLineEdit;
    field_->setPlaceholderText("Search clips");
    field_->setFont(theme::bodyFont());
    field_->setFrame(false);
    field_->setStyleSheet("background: transparent; color: " + css(theme::cocoa()));
    // Clearing the field from code emits this signal too, which is how closing the search brings
    // the full list back.
    QObject::connect(field_, &QLineEdit::textChanged, this, [this] { showClips(); });
    bar->addWidget(glass);
    bar->addWidget(field_);
    auto* barRow = new QHBoxLayout;
    barRow->setContentsMargins(24, 0, 24, 0);
    barRow->addWidget(searchBar_);
    column->addLayout(barRow);
    searchBar_->setVisible(false);
    searchReveal_ = new RevealAnimation(searchBar_);

    empty_ = new QWidget;
    auto* emptyColumn = new QVBoxLayout(empty_);
    emptyColumn->setContentsMargins(0, 32, 0, 32);
    emptyColumn->setSpacing(12);
    emptySymbol_ = new QLabel;
    emptySymbol_->setPixmap(symbols::pixmap("waveform", theme::withOpacity(theme::taupe(), 0.4), 24, 2.0));
    emptyText_ = new QLabel;
    emptyText_->setFont(theme::bodyFont());
    emptyText_->setStyleSheet("color: " + css(theme::taupe()));
    emptyColumn->addWidget(emptySymbol_, 0, Qt::AlignHCenter);
    emptyColumn->addWidget(emptyText_, 0, Qt::AlignHCenter);
    column->addWidget(empty_);

    list_ = new ClipListView(bridge_, clock_);
    column->addWidget(list_);

    QObject::connect(&bridge_, &MacAppStateBridge::historyChanged, this, [this] { historyChanged(); });
    // Comes after all the widgets are made: showClips reads the field, fills the list and sets the
    // toggle and the empty state.
    showClips();

    // One wait per start: refreshElapsed works out a new one whenever it runs, since the cards in
    // sight and their ages differ each time.
    elapsedTimer_.setSingleShot(true);
    // A coarse timer may fire before the text has changed, and so twice.
    elapsedTimer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&elapsedTimer_, &QTimer::timeout, this, [this] { refreshElapsed(); });
}

void ClipTimelineSection::refreshElapsed() {
    // Stopped before the early return and the search for the next wait, so that a section out of
    // sight, or one with no card to wait for, leaves no old timer running.
    elapsedTimer_.stop();
    if (!isVisible()) return;
    const Date now = clock_.now();
    std::optional<double> soonest;
    for (ClipCard* card : list_->cards()) {
        // Cards scrolled out of sight are brought up to date as they come back.
        if (card->visibleRegion().isEmpty()) continue;
        card->refreshElapsed();
        // Worked out from the same now for all the cards, so that their waits can be compared. A
        // card that gives no wait has no say in the timer.
        const std::optional<double> wait =
            ClipCardContent::untilElapsedTextChanges(card->entry().timestamp, now);
        if (wait && (!soonest || *wait < *soonest)) soonest = wait;
    }
    // Rounded up to whole milliseconds, so that the timer does not fire just before the change:
    // 12.3404 s becomes 12341 ms. The cap of a day, 86,400,000 ms, keeps the value well within an
    // int; a longer wait is simply worked out again when the timer fires.
    if (soonest) elapsedTimer_.start(static_cast<int>(std::ceil(std::min(*soonest, 86400.0) * 1000)));
}

void ClipTimelineSection::showEvent(QShowEvent*) {
    // Laid out first, so that what is on screen is known.
    QMetaObject::invokeMethod(
        this, [this] { refreshElapsed(); }, Qt::QueuedConnection);
}

void ClipTimelineSection::hideEvent(QHideEvent*) {
    elapsedTimer_.stop();
}

void ClipTimelineSection::followScrollArea(QScrollArea* area) {
    // The list connects to the scroll bar first. Qt calls slots in the order they were connected,
    // so the cards are already placed for the new position when refreshElapsed looks at them.
    list_->followScrollArea(area);
    QObject::connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this,
                     [this] { refreshElapsed(); });
}

void ClipTimelineSection::toggleSearch() {
    // The state to go to, the opposite of the present one; the symbol, the name and the bar all
    // follow it.
    const bool show = !searchReveal_->isShown();
    setButtonSymbol(toggle_, ClipList::searchToggleSymbol(show), theme::taupe(), 12);
    toggle_->setAccessibleName(ClipList::searchToggleName(show));
    // Closing clears the query in the same change that takes the bar away.
    if (!show) field_->clear();
    searchReveal_->setShown(show);
    if (show) field_->setFocus();
}

void ClipTimelineSection::historyChanged() {
    const MacAppState& state = bridge_.state();
    const MacAppState::HistoryEdit& edit = state.lastHistoryEdit();
    if (edit.whole) {
        // Rows are positions in the history, so results kept for the old one mean nothing once it
        // is replaced as a whole.
        search_.forget();
        showClips();
        return;
    }
    // A new clip in front: only it is searched and gets a card; the other cards stay.
    const std::vector<TranscriptionEntry>& history = state.history.get();
    // Read before addInFront changes the layout, because the number dropped is worked out from it.
    const std::size_t shownBefore = list_->layout().count();
    // The search hears of the moved positions before it is asked for rows of the new history.
    search_.shift(history, edit.addedInFront, edit.droppedAtEnd);
    const std::vector<std::size_t>& rows = search_.rows(history, field_->text().toStdString());
    // Counts the leading rows that point at new clips; a new clip the query does not find adds
    // none.
    std::size_t added = 0;
    while (added < rows.size() && rows[added] < edit.addedInFront) ++added;
    // What was shown, plus what came, less what is shown now. With 10 shown, one match added and
    // the last one dropped, rows holds 10 and this gives 10 + 1 - 10 = 1. If neither the new clip
    // nor the dropped one matches, it gives 10 + 0 - 10 = 0.
    const std::size_t dropped = shownBefore + added - rows.size();
    list_->addInFront(history, rows, added, dropped);
    showEmptyState(history.empty(), rows.empty());
}

void ClipTimelineSection::showClips() {
    const std::vector<TranscriptionEntry>& history = bridge_.state().history.get();
    const std::vector<std::size_t>& rows = search_.rows(history, field_->text().toStdString());
    // The list takes its rows by value, so it keeps a copy and the search's own result stays as it
    // was.
    list_->setClips(history, rows);
    showEmptyState(history.empty(), rows.empty());
}

void ClipTimelineSection::showEmptyState(bool historyEmpty, bool shownEmpty) {
    const ClipList::EmptyState state = ClipList::emptyState(historyEmpty, shownEmpty);
    // Depends on the history and not on the matches: a query that finds nothing must leave the
    // toggle there to close the search with.
    toggle_->setVisible(!historyEmpty);
    empty_->setVisible(state != ClipList::EmptyState::none);
    emptySymbol_->setVisible(state == ClipList::EmptyState::noClips);
    // With state none the second text is set as well, but the box around it is hidden.
    emptyText_->setText(state == ClipList::EmptyState::noClips ? ClipList::kNoClipsText
                                                               : ClipList::kNoMatchText);
    // Once the new cards are laid out and on screen.
    if (isVisible())
        QMetaObject::invokeMethod(
            this, [this] { refreshElapsed(); }, Qt::QueuedConnection);
}

}  // namespace parlendo
