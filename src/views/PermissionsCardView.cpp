/*
 * Builds the microphone and Accessibility rows and keeps them in step with the model. row() makes
 * each row and hands its label, button and checkmark back through references, so both rows must
 * exist before the constructor connects the buttons or calls refresh(). A click only calls the
 * model. What is shown changes in refresh(), which runs once at construction and again whenever
 * the microphone subscription fires. Nothing here subscribes to the Accessibility answer, so its
 * row catches up only when refresh() runs.
 */
#include "views/PermissionsCardView.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "views/SettingsSection.h"
#include "views/Symbols.h"
#include "views/Theme.h"

namespace parlendo {
namespace {

// The system's green.
const QColor kGreen(52, 199, 89);

QLabel* checkmark() {
    auto* label = new QLabel;
    label->setPixmap(symbols::pixmap(PermissionsCard::kGrantedSymbol, kGreen, 20, 2.0));
    label->setAccessibleName("Granted");
    return label;
}

// A row: title over status, a spacer, then the checkmark or the button.
QWidget* row(std::string_view title, QLabel*& status, QPushButton*& button, QLabel*& check) {
    auto* result = new QWidget;
    auto* line = new QHBoxLayout(result);
    line->setContentsMargins(0, 0, 0, 0);
    status = settings::label("", theme::bodyFont(), theme::taupe());
    // The stretch of 1 gives the texts all spare width, which holds the checkmark and the button
    // at the right edge.
    line->addWidget(
        settings::titledText(settings::label(title, theme::rowTitleFont(), theme::cocoa()), status), 1);
    check = checkmark();
    button = settings::prominentButton(settings::text(PermissionsCard::kGrant));
    // Both go into the layout, and refresh() shows exactly one of them. A hidden widget takes no
    // room, so either one ends at the same edge.
    line->addWidget(check);
    line->addWidget(button);
    return result;
}

}  // namespace

PermissionsCardView::PermissionsCardView(PermissionsCard& model, QWidget* parent)
    : QWidget(parent), model_(model) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(new SettingsCard(
        row(PermissionsCard::kMicrophoneTitle, microphoneStatus_, microphoneButton_, microphoneCheck_)));
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    // HexArgb keeps the alpha, which plain name() drops: black at 25 of 255 becomes #19000000,
    // about a tenth opaque.
    divider->setStyleSheet("color: " + QColor(0, 0, 0, 25).name(QColor::HexArgb) +
                           "; background: " + QColor(0, 0, 0, 25).name(QColor::HexArgb) + "; border: none;");
    column->addWidget(new SettingsCard(divider));
    column->addWidget(new SettingsCard(row(PermissionsCard::kAccessibilityTitle, accessibilityStatus_,
                                           accessibilityButton_, accessibilityCheck_)));

    connect(microphoneButton_, &QPushButton::clicked, this, [this] { model_.requestMicrophoneAccess(); });
    connect(accessibilityButton_, &QPushButton::clicked, this, [this] { model_.grantAccessibility(); });
    // The value passed in is ignored because refresh() reads both permissions from the model
    // again.
    subscription_ = model_.subscribe([this](RecordPermission) { refresh(); });
    refresh();
}

PermissionsCardView::~PermissionsCardView() = default;

void PermissionsCardView::refresh() {
    const RecordPermission microphone = model_.microphonePermission().get();
    microphoneStatus_->setText(QString::fromStdString(model_.microphoneStatus()));
    const std::optional<std::string_view> title = PermissionsCard::microphoneButtonTitle(microphone);
    // No title means there is nothing to press, so the checkmark stands in the button's place.
    microphoneCheck_->setVisible(!title);
    microphoneButton_->setVisible(title.has_value());
    if (title) microphoneButton_->setText(settings::text(*title));

    const bool trusted = model_.isAccessibilityTrusted();
    accessibilityStatus_->setText(settings::text(PermissionsCard::accessibilityStatusText(trusted)));
    accessibilityCheck_->setVisible(trusted);
    accessibilityButton_->setVisible(!trusted);
}

}  // namespace parlendo
