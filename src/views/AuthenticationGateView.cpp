/*
 * Wraps the content in a layout without margins and passes each show event on to the gate.
 */
#include "views/AuthenticationGateView.h"

#include <QVBoxLayout>

#include "signin/AppAuthenticationGate.h"

namespace parlendo {

AuthenticationGateView::AuthenticationGateView(std::shared_ptr<AppAuthenticationGate> gate, QWidget* content,
                                               QWidget* parent)
    : QWidget(parent), gate_(std::move(gate)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout reparents content to this view, which from then on deletes it.
    layout->addWidget(content);
}

void AuthenticationGateView::showEvent(QShowEvent*) {
    gate_->appearOnNextTurn();
}

}  // namespace parlendo
