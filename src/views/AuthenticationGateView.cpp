#include "views/AuthenticationGateView.h"

#include <QVBoxLayout>

#include "signin/AppAuthenticationGate.h"

namespace parlendo {

AuthenticationGateView::AuthenticationGateView(std::shared_ptr<AppAuthenticationGate> gate, QWidget* content,
                                               QWidget* parent)
    : QWidget(parent), gate_(std::move(gate)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
}

// On the next turn, once the window is on its way to the screen: the gate writes the sign-in state
// to disk and begins the sign-in client's load, neither of which the first frame shows.
void AuthenticationGateView::showEvent(QShowEvent*) {
    QMetaObject::invokeMethod(this, [gate = gate_] { gate->appear(); }, Qt::QueuedConnection);
}

}  // namespace parlendo
