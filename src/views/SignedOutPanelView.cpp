/*
 * Builds the rows of the signed-out panel once, then shows, hides and fills them from the model's
 * state. Control runs in a circle: clicks and typing call the model, the model notifies its
 * observer, and refresh() derives a fresh SignedOutPanel and applies it to the widgets. The
 * provider buttons are the exception to the fixed rows, being rebuilt when their list changes. The
 * circle ends there because the signals connected here for typing and for the mode come from the
 * user alone, not from the setters refresh() calls. A host may set a reveal callback to learn
 * which rows have just appeared.
 */
#include "views/SignedOutPanelView.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "signin/SignedOutPanel.h"
#include "views/PlainTextLabel.h"
#include "views/ProviderButton.h"
#include "views/SegmentedControl.h"
#include "views/Spinner.h"
#include "views/Theme.h"

namespace parlendo {
namespace {

// HexArgb puts the alpha first, as style sheets read eight digits, so translucent colours keep
// their opacity: black at alpha 128 becomes #80000000.
QString css(const QColor& color) {
    return color.name(QColor::HexArgb);
}

// A string_view need not end in a null, so its length is passed along.
QString fromView(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The field has no parent yet; the layout it is added to gives it one.
QLineEdit* makeField(const QString& placeholder) {
    auto* field = new QLineEdit;
    field->setPlaceholderText(placeholder);
    field->setFixedHeight(52);
    field->setFont(theme::systemFont(14));
    field->setStyleSheet("QLineEdit { background: " + css(theme::cream()) + "; border: 1px solid " +
                         css(theme::withOpacity(theme::rose(), 0.22)) +
                         "; border-radius: 18px; padding: 0 16px; color: " + css(theme::cocoa()) + "; }");
    return field;
}

QPushButton* makeTextButton(const QString& text, const QColor& color) {
    auto* button = new QPushButton(text);
    // Return in a field is the primary button's, never this one's.
    button->setAutoDefault(false);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(theme::roundedFont(13, QFont::Medium));
    button->setStyleSheet("QPushButton { border: none; color: " + css(color) + "; }");
    return button;
}

QLabel* makeLabel(int size, QFont::Weight weight, const QColor& color) {
    auto* label = new PlainTextLabel;
    label->setFont(theme::roundedFont(size, weight));
    theme::setTextColor(label, color);
    return label;
}

}  // namespace

// Every row is created here whatever the state, so refresh() can touch any of them without
// checking that it exists.
SignedOutPanelView::SignedOutPanelView(std::shared_ptr<BrandedAccountExperience> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);

    // A row that comes and goes is a widget of its own, not a bare layout: one setVisible covers
    // all it holds, and while hidden it takes neither height nor spacing in the column.
    loading_ = new QWidget;
    auto* loadingRow = new QHBoxLayout(loading_);
    loadingRow->setContentsMargins(0, 0, 0, 0);
    loadingRow->setSpacing(8);
    loadingRow->addWidget(new Spinner(theme::rose(), 16));
    auto* loadingLabel = makeLabel(13, QFont::Medium, theme::taupe());
    loadingLabel->setText(fromView(SignedOutPanel::kLoading));
    loadingRow->addWidget(loadingLabel, 1);
    column->addWidget(loading_);

    // In the loading row's place when the options could not be fetched.
    unreachable_ = new QWidget;
    unreachable_->setObjectName("unreachable");
    // The object name in the selector keeps the background and the rounding to this row; without
    // it they would also apply to the label and the button inside.
    unreachable_->setStyleSheet("#unreachable { background: " + css(theme::withOpacity(theme::rose(), 0.18)) +
                                "; border-radius: 16px; }");
    auto* unreachableRow = new QHBoxLayout(unreachable_);
    unreachableRow->setContentsMargins(12, 12, 12, 12);
    unreachableRow->setSpacing(12);
    auto* unreachableLabel = makeLabel(13, QFont::Medium, theme::cocoa());
    unreachableLabel->setText(fromView(SignedOutPanel::kUnreachable));
    unreachableRow->addWidget(unreachableLabel, 1);
    tryAgain_ = new QPushButton(fromView(SignedOutPanel::kTryAgain));
    tryAgain_->setAutoDefault(false);
    tryAgain_->setCursor(Qt::PointingHandCursor);
    tryAgain_->setFont(theme::roundedFont(13, QFont::DemiBold));
    tryAgain_->setStyleSheet("QPushButton { background: " + css(theme::cream()) + "; color: " +
                             css(theme::cocoa()) + "; border: 1px solid " +
                             css(theme::withOpacity(theme::rose(), 0.35)) +
                             "; border-radius: 14px; padding: 6px 14px; }"
                             "QPushButton:disabled { color: " + css(theme::withOpacity(theme::cocoa(), 0.4)) +
                             "; }");
    connect(tryAgain_, &QPushButton::clicked, this, [this] { model_->tryAgainLoadingSignInOptions(); });
    unreachableRow->addWidget(tryAgain_, 0, Qt::AlignVCenter);
    column->addWidget(unreachable_);

    // Left empty here to hold the providers' place above the email block; refresh() puts the
    // buttons in.
    providerColumn_ = new QVBoxLayout;
    providerColumn_->setSpacing(12);
    column->addLayout(providerColumn_);

    // Holds the divider, the mode row, the fields and their buttons, so that signing in by email
    // is shown or hidden as a whole.
    emailBlock_ = new QWidget;
    auto* block = new QVBoxLayout(emailBlock_);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(18);

    divider_ = new QWidget;
    auto* dividerRow = new QHBoxLayout(divider_);
    dividerRow->setContentsMargins(0, 0, 0, 0);
    dividerRow->setSpacing(12);
    auto line = [] {
        auto* rule = new QFrame;
        rule->setFixedHeight(1);
        rule->setStyleSheet("background: " + css(theme::withOpacity(theme::rose(), 0.24)) +
                            "; border: none;");
        return rule;
    };
    // The equal stretch of the two rules keeps the label between them in the middle.
    dividerRow->addWidget(line(), 1);
    auto* orLabel = makeLabel(12, QFont::DemiBold, theme::taupe());
    orLabel->setText(fromView(SignedOutPanel::kOr));
    dividerRow->addWidget(orLabel);
    dividerRow->addWidget(line(), 1);
    block->addWidget(divider_);

    auto* modeRow = new QHBoxLayout;
    modeRow->setSpacing(8);
    auto* modeLabel = makeLabel(13, QFont::Medium, theme::cocoa());
    modeLabel->setText(fromView(SignedOutPanel::kModeLabel));
    modeRow->addWidget(modeLabel);
    auto* track = new SegmentedControl(theme::roundedFont(13, QFont::Medium));
    // A segment's id in the button group is the mode's integer value; the click handler, refresh()
    // and modeSegment() all convert by that same rule.
    for (BrandedAuthMode mode : kAllBrandedAuthModes)
        track->addSegment(QString::fromUtf8(rawValue(mode).data(), int(rawValue(mode).size())), int(mode));
    modes_ = track->group();
    // idClicked reports the user's clicks only, so the setChecked in refresh() does not come back
    // here as a new choice.
    connect(modes_, &QButtonGroup::idClicked, this,
            [this](int id) { model_->setAuthMode(static_cast<BrandedAuthMode>(id)); });
    modeRow->addWidget(track, 1);
    block->addLayout(modeRow);

    auto* section = new QVBoxLayout;
    section->setSpacing(12);
    email_ = makeField(fromView(SignedOutPanel::kEmailPlaceholder));
    email_->setAccessibleName(fromView(SignedOutPanel::kEmailPlaceholder));
    // textEdited, unlike textChanged, stays silent on setText, so refresh() can write the field
    // without calling the model again.
    connect(email_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_->setEmailAddress(text.toStdString()); });
    section->addWidget(email_);

    verification_ = new QWidget;
    auto* verificationColumn = new QVBoxLayout(verification_);
    verificationColumn->setContentsMargins(0, 0, 0, 0);
    verificationColumn->setSpacing(8);
    codeSent_ = makeLabel(13, QFont::Medium, theme::taupe());
    verificationColumn->addWidget(codeSent_);
    code_ = makeField(fromView(SignedOutPanel::kCodePlaceholder));
    code_->setAccessibleName(fromView(SignedOutPanel::kCodePlaceholder));
    connect(code_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_->setVerificationCode(text.toStdString()); });
    verificationColumn->addWidget(code_);
    section->addWidget(verification_);

    primary_ = new QPushButton;
    // In a dialog, Return also presses an auto-default button, which would add a second click to
    // the one the fields send below.
    primary_->setAutoDefault(false);
    primary_->setFixedHeight(52);
    primary_->setCursor(Qt::PointingHandCursor);
    primary_->setFont(theme::roundedFont(16, QFont::DemiBold));
    connect(primary_, &QPushButton::clicked, this, [this] { model_->submitEmailStep(); });
    // Return in either field is the primary button, as in any form: it sends the code, then
    // verifies it, and does nothing while the button is disabled.
    for (QLineEdit* field : {email_, code_})
        connect(field, &QLineEdit::returnPressed, primary_, &QPushButton::click);
    // The spinner takes the title's place while the request runs.
    primarySpinner_ = new Spinner(Qt::white, 20);
    // A layout inside the button keeps the spinner centred at any width; the fixed height above
    // keeps the button from shrinking when its title is emptied.
    auto* primaryCentre = new QHBoxLayout(primary_);
    primaryCentre->setContentsMargins(0, 0, 0, 0);
    primaryCentre->addWidget(primarySpinner_, 0, Qt::AlignCenter);
    primarySpinner_->hide();
    section->addWidget(primary_);

    differentEmail_ = makeTextButton(fromView(SignedOutPanel::kUseDifferentEmail), theme::taupe());
    connect(differentEmail_, &QPushButton::clicked, this, [this] { model_->useDifferentEmail(); });
    section->addWidget(differentEmail_, 0, Qt::AlignHCenter);
    block->addLayout(section);
    column->addWidget(emailBlock_);

    error_ = makeLabel(13, QFont::Medium, theme::cocoa());
    error_->setStyleSheet("QLabel { background: " + css(theme::withOpacity(theme::rose(), 0.18)) +
                          "; border-radius: 16px; padding: 12px; }");
    column->addWidget(error_);

    // Comes last, since refresh() uses all the widgets made above. The direct call gives the rows
    // their first state without waiting for the model to change.
    watch_ = model_->observe([this](const AccountExperienceState&) { refresh(); });
    refresh();
}

// Applies the whole state each time, so it may run at any moment and as often as needed. Three
// things depend on what was shown before: the provider list, the arrival of a code and the arrival
// of an error. These compare with the widgets before overwriting them.
void SignedOutPanelView::refresh() {
    const SignedOutPanel content = SignedOutPanel::of(*model_);
    const AccountExperienceState& state = model_->state().get();
    loading_->setVisible(content.showsLoadingRow);
    unreachable_->setVisible(content.showsUnreachableRow);
    tryAgain_->setEnabled(content.tryAgainEnabled);

    // Providers come and go with the sign-in options; rebuild only when the list changed.
    bool same = content.providers.size() == providerButtons_.size();
    // The sizes were compared first, so the index stays within both lists. Whether a provider is
    // enabled is left out of the comparison, as that is set below without a rebuild.
    for (std::size_t i = 0; same && i < providerButtons_.size(); ++i) {
        same = providerButtons_[i]->text() == QString::fromStdString(content.providers[i].title) &&
               providerButtons_[i]->symbol() == content.providers[i].symbol;
    }
    if (!same) {
        // Deleting a button also takes it out of providerColumn_, so the new ones fill an empty
        // column in the order of the list.
        for (ProviderButton* button : providerButtons_) delete button;
        providerButtons_.clear();
        for (const auto& provider : content.providers) {
            auto* button = new ProviderButton(QString::fromStdString(provider.title), std::string(provider.symbol));
            // The provider is captured by value, because content is gone when refresh() returns.
            connect(button, &QAbstractButton::clicked, this,
                    [this, which = provider.provider] { model_->signInWithProvider(which); });
            providerColumn_->addWidget(button);
            providerButtons_.push_back(button);
        }
    }
    // By now the two lists have the same length, either found equal or just rebuilt.
    for (std::size_t i = 0; i < providerButtons_.size(); ++i)
        providerButtons_[i]->setEnabled(content.providers[i].enabled);

    emailBlock_->setVisible(content.showsEmailBlock);
    divider_->setVisible(content.showsOrDivider);
    // button() gives null for an id without a segment, so a mode the state can hold must be among
    // kAllBrandedAuthModes.
    modes_->button(int(state.authMode))->setChecked(true);
    // Written only when it differs: setText moves the cursor to the end, which would disturb
    // someone typing in the middle of the address. While they type, the model normally holds the
    // same text already.
    if (email_->text().toStdString() != state.emailAddress)
        email_->setText(QString::fromStdString(state.emailAddress));
    if (code_->text().toStdString() != state.verificationCode)
        code_->setText(QString::fromStdString(state.verificationCode));
    // A code that was just sent is what the keyboard types next.
    const bool codeJustSent = content.verificationText.has_value() && verification_->isHidden();
    // Changes what isHidden() reports, so it follows the test above and precedes the focus, which
    // a hidden field cannot hold. isHidden() looks at the row's own flag; isVisible() would also
    // be false while the panel itself is off screen, and each refresh then would look like a new
    // code.
    verification_->setVisible(content.verificationText.has_value());
    if (codeJustSent) code_->setFocus();
    codeSent_->setText(QString::fromStdString(content.verificationText.value_or("")));
    differentEmail_->setVisible(content.showsUseDifferentEmail);

    primary_->setText(content.primaryShowsSpinner ? QString() : QString::fromStdString(content.primaryTitle));
    primarySpinner_->setVisible(content.primaryShowsSpinner);
    // Keeps the button's name for assistive tools while the spinner has replaced its visible
    // title.
    primary_->setAccessibleName(QString::fromStdString(content.primaryTitle));
    primary_->setEnabled(content.primaryEnabled);
    // The gradient's coordinates are fractions of the button's box, so it runs from the left edge
    // to the right at any width. Without emphasis the fill is one paler colour.
    const QString fill =
        content.primaryEmphasised
            ? "qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #FF1493, stop:1 " + css(theme::rose()) + ")"
            : css(theme::withOpacity(theme::rose(), 0.45));
    primary_->setStyleSheet("QPushButton { background: " + fill +
                            "; color: white; border: none; border-radius: 24px; }");

    const QString error = QString::fromStdString(content.errorText.value_or(""));
    // Read before the label is updated below. An error counts as new when none was shown or its
    // text differs: the same message on the next refresh does not scroll again, but it does once
    // it has been cleared in between.
    const bool newError = content.errorText.has_value() && (error_->isHidden() || error_->text() != error);
    error_->setVisible(content.errorText.has_value());
    error_->setText(error);
    // The callback is optional, and the rows are up to date before it runs.
    if (!reveal_) return;
    // An error goes first when both happen in one refresh. A new code names the range from its
    // notice to the primary button, with the code field in between.
    if (newError)
        reveal_(error_, error_);
    else if (codeJustSent)
        reveal_(codeSent_, primary_);
}

// Null for a mode that has no segment. The cast is unchecked and relies on the group holding push
// buttons.
QPushButton* SignedOutPanelView::modeSegment(BrandedAuthMode mode) const {
    return static_cast<QPushButton*>(modes_->button(int(mode)));
}

}  // namespace parlendo
