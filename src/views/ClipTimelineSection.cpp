#include "views/ClipTimelineSection.h"

#include <QHBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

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

QString css(const QColor& color) { return color.name(QColor::HexArgb); }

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
    toggle_ = makeSymbolButton(ClipList::searchToggleSymbol(false), theme::taupe(), 12);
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
    QObject::connect(field_, &QLineEdit::textChanged, this, [this] { rebuild(); });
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

    cards_ = new QVBoxLayout;
    cards_->setContentsMargins(24, 0, 24, 0);
    cards_->setSpacing(8);
    column->addLayout(cards_);

    QObject::connect(&bridge_, &MacAppStateBridge::historyChanged, this, [this] { rebuild(); });
    rebuild();

    elapsedTimer_.setSingleShot(true);
    // A coarse timer may fire before the text has changed, and so twice.
    elapsedTimer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&elapsedTimer_, &QTimer::timeout, this, [this] { refreshElapsed(); });
}

void ClipTimelineSection::refreshElapsed() {
    elapsedTimer_.stop();
    if (!isVisible()) return;
    const Date now = clock_.now();
    std::optional<double> soonest;
    for (int i = 0; i < cards_->count(); ++i) {
        auto* card = dynamic_cast<ClipCard*>(cards_->itemAt(i)->widget());
        // Cards scrolled out of sight are brought up to date as they come back.
        if (card == nullptr || card->visibleRegion().isEmpty()) continue;
        card->refreshElapsed();
        const std::optional<double> wait = ClipCardContent::untilElapsedTextChanges(card->entry().timestamp, now);
        if (wait && (!soonest || *wait < *soonest)) soonest = wait;
    }
    if (soonest) elapsedTimer_.start(static_cast<int>(std::ceil(std::min(*soonest, 86400.0) * 1000)));
}

void ClipTimelineSection::showEvent(QShowEvent*) {
    // Laid out first, so that what is on screen is known.
    QMetaObject::invokeMethod(this, [this] { refreshElapsed(); }, Qt::QueuedConnection);
}

void ClipTimelineSection::hideEvent(QHideEvent*) { elapsedTimer_.stop(); }

void ClipTimelineSection::followScrollBar(QScrollBar* scrollBar) {
    QObject::connect(scrollBar, &QScrollBar::valueChanged, this, [this, scrollBar](int value) {
        // Within a screenful of the end: the next cards are about to come into view.
        if (value >= scrollBar->maximum() - scrollBar->pageStep()) buildMore();
        refreshElapsed();
    });
}

void ClipTimelineSection::toggleSearch() {
    const bool show = !searchReveal_->isShown();
    setButtonSymbol(toggle_, ClipList::searchToggleSymbol(show), theme::taupe(), 12);
    // Closing clears the query in the same change that takes the bar away.
    if (!show) field_->clear();
    searchReveal_->setShown(show);
    if (show) field_->setFocus();
}

void ClipTimelineSection::rebuild() {
    const std::vector<TranscriptionEntry>& history = bridge_.state().history.get();
    shown_ = ClipList::filtered(history, field_->text().toStdString());
    // A card whose clip is still among the first shown, unchanged, is kept: a new clip or a deleted
    // one costs a card, not the whole list.
    std::vector<ClipCard*> old;
    while (QLayoutItem* item = cards_->takeAt(0)) {
        old.push_back(static_cast<ClipCard*>(item->widget()));
        delete item;
    }
    built_ = 0;
    const int first = std::min<int>(static_cast<int>(shown_.size()), kBatch);
    for (; built_ < first; ++built_) {
        const TranscriptionEntry& entry = shown_[static_cast<std::size_t>(built_)];
        const auto kept = std::find_if(old.begin(), old.end(), [&](const ClipCard* card) {
            return card != nullptr && card->entry() == entry;
        });
        ClipCard* card = kept != old.end() ? std::exchange(*kept, nullptr) : new ClipCard(bridge_, entry, clock_);
        cards_->addWidget(card);
    }
    for (ClipCard* card : old) delete card;
    toggle_->setVisible(!history.empty());
    const ClipList::EmptyState state = ClipList::emptyState(history, shown_);
    empty_->setVisible(state != ClipList::EmptyState::none);
    emptySymbol_->setVisible(state == ClipList::EmptyState::noClips);
    emptyText_->setText(state == ClipList::EmptyState::noClips ? ClipList::kNoClipsText : ClipList::kNoMatchText);
    // Once the new cards are laid out and on screen.
    if (isVisible()) QMetaObject::invokeMethod(this, [this] { refreshElapsed(); }, Qt::QueuedConnection);
}

void ClipTimelineSection::buildMore() {
    const int end = std::min<int>(static_cast<int>(shown_.size()), built_ + kBatch);
    for (; built_ < end; ++built_) cards_->addWidget(new ClipCard(bridge_, shown_[static_cast<std::size_t>(built_)], clock_));
}

}  // namespace parlendo
