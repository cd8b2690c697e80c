/*
 * Tells an empty history apart from a query that matched nothing in it.
 */
#include "views/model/ClipList.h"

namespace parlendo {

ClipList::EmptyState ClipList::emptyState(bool historyEmpty, bool shownEmpty) {
    if (!shownEmpty) return EmptyState::none;
    return historyEmpty ? EmptyState::noClips : EmptyState::noMatch;
}

}  // namespace parlendo
