/*
 * Builds the settings dialog around its model and keeps the two in step. The constructor makes the
 * cards, then subscribes render() to the model's state and calls it once for the current one.
 * Clicks go to the model only; what they change comes back through render(), which also opens and
 * closes the sign-in sheet. The destructor undoes this in a fixed order, since the widgets use the
 * model.
 */
#include "views/SettingsSheetView.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "views/PermissionsCardView.h"
#include "views/SettingsSection.h"
#include "views/SheetPresentation.h"
#include "views/SnippetPackEditorView.h"
#include "views/SymbolButton.h"
#include "views/Theme.h"
#include "views/ToggleSwitch.h"

namespace parlendo {
namespace {

using settings::label;
using settings::text;

// The key combination on its own small raised cap.
class KeyCap final : public QLabel {
  public:
    explicit KeyCap(std::string_view keys) : QLabel(settings::text(keys)) {
        QFont font("DejaVu Sans Mono");
        // The hint selects another monospaced font where the named family is not installed.
        font.setStyleHint(QFont::Monospace);
        font.setPixelSize(13);
        font.setWeight(QFont::Medium);
        setFont(font);
        theme::setTextColor(this, theme::cocoa());
        // The bottom margin is one larger because paintRaised() leaves the last pixel row to the
        // shadow; the text thus has 8 above and below it within the cap.
        setContentsMargins(12, 8, 12, 9);
    }

  protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        settings::paintRaised(painter, rect(), 8, 0.06);
        // Ended before the label paints its text over the cap, as a widget takes only one active
        // painter at a time.
        painter.end();
        QLabel::paintEvent(event);
    }
};

// The leading widget takes all the spare width, which pushes the trailing one to the right edge at
// its own size.
QWidget* row(QWidget* leading, QWidget* trailing) {
    auto* result = new QWidget;
    auto* line = new QHBoxLayout(result);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(leading, 1);
    line->addWidget(trailing, 0, Qt::AlignVCenter);
    return result;
}

}  // namespace

SettingsSheetView::SettingsSheetView(std::unique_ptr<SettingsSheet> model, SignInSheetFactory makeSignInSheet,
                                     QWidget* parent)
    : QDialog(parent), model_(std::move(model)), makeSignInSheet_(std::move(makeSignInSheet)) {
    setWindowTitle(text(SettingsSheet::kTitle));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(500, 400);
    resize(500, 400);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(32);

    auto* header = new QHBoxLayout;
    header->addWidget(label(SettingsSheet::kTitle, theme::titleFont(), theme::cocoa()), 1);
    close_ = makeSymbolButton(std::string(SettingsSheet::kCloseSymbol), theme::taupe(), 20);
    close_->setAccessibleName("Close");
    // The Escape key also ends in reject(), so both ways of closing emit finished to whoever
    // opened the dialog.
    connect(close_, &QToolButton::clicked, this, &QDialog::reject);
    header->addWidget(close_);
    column->addLayout(header);

    // Titles and cards are paired by position alone, so a change in the order of the titles needs
    // the same change below.
    const auto& titles = SettingsSheet::kSectionTitles;
    column->addWidget(settings::section(titles[0], new SettingsCard(accountCard())));
    column->addWidget(settings::section(titles[1], new SettingsCard(generalCard())));
    column->addWidget(settings::section(titles[2], new SettingsCard(hotkeysCard())));
    snippets_ = new SnippetPackEditorView(model_->snippets());
    column->addWidget(settings::section(titles[3], new SettingsCard(snippets_)));
    // Three cards of their own, not one card around them.
    permissions_ = new PermissionsCardView(model_->permissions());
    column->addWidget(settings::section(titles[4], permissions_));
    column->addWidget(settings::section(titles[5], new SettingsCard(aboutCard())));
    column->addStretch(1);

    scroll_ = new QScrollArea;
    scroll_->setWidget(content);
    // The content follows the viewport's width, so that labels wrap; with the horizontal bar off,
    // anything wider could not be reached by one.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Always present, so that the width left to the cards does not depend on the content's height.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    theme::styleScrollBar(scroll_->verticalScrollBar());
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll_);

    // Comes after all the cards, because render() writes to their labels, button and switch
    // without checking for null.
    subscription_ = model_->subscribe([this](const SettingsSheetState& state) { render(state); });
    render(model_->state().get());

    // While the sheet is shown, coming back to the program re-reads the microphone status.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) model_->applicationDidBecomeActive();
    });
}

SettingsSheetView::~SettingsSheetView() {
    // The widgets go before the model they draw and report to.
    subscription_.reset();
    // Left to the base class, the children would go only after the members, model_ among them,
    // were destroyed.
    qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
}

// The texts and the button's style are left open here; render() sets them according to whether the
// user is signed in.
QWidget* SettingsSheetView::accountCard() {
    accountTitle_ = label("", theme::rowTitleFont(), theme::cocoa());
    accountLabel_ = label("", theme::bodyFont(), theme::taupe());
    accountButton_ = new QPushButton;
    accountButton_->setFont(theme::bodyFont());
    accountButton_->setCursor(Qt::PointingHandCursor);
    connect(accountButton_, &QPushButton::clicked, this, [this] { model_->openAccountSheet(); });
    return row(settings::titledText(accountTitle_, accountLabel_), accountButton_);
}

QWidget* SettingsSheetView::generalCard() {
    launchAtLogin_ = new ToggleSwitch;
    launchAtLogin_->setAccessibleName(text(SettingsSheet::kLaunchAtLoginTitle));
    // Only the user's turns reach the model; its answer is drawn without asking again.
    connect(launchAtLogin_, &QAbstractButton::clicked, this,
            [this](bool on) { model_->setLaunchAtLogin(on); });
    return row(settings::titledText(
                   label(SettingsSheet::kLaunchAtLoginTitle, theme::rowTitleFont(), theme::cocoa()),
                   label(SettingsSheet::kLaunchAtLoginDescription, theme::bodyFont(), theme::taupe())),
               launchAtLogin_);
}

// The keys are read once, as the card is built; render() does not refresh them.
QWidget* SettingsSheetView::hotkeysCard() {
    return row(
        settings::titledText(label(SettingsSheet::kHotkeyTitle, theme::rowTitleFont(), theme::cocoa()),
                             label(SettingsSheet::kHotkeyDescription, theme::bodyFont(), theme::taupe())),
        new KeyCap(model_->hotkeyKeys()));
}

QWidget* SettingsSheetView::aboutCard() {
    auto* result = new QWidget;
    auto* column = new QVBoxLayout(result);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* wordmark = new QLabel("Parlendo");
    wordmark->setFont(theme::wordmarkFont(24));
    theme::setTextColor(wordmark, theme::cocoa());
    column->addWidget(wordmark);
    // Without a version line no label is made, and versionLine() returns null.
    if (const std::optional<std::string> line = model_->versionLine()) {
        version_ = label(*line, theme::captionFont(), theme::taupe());
        column->addWidget(version_);
    }
    return result;
}

// Sets everything that depends on the state anew each time, so it may run repeatedly with the same
// state. Only the account's label text is asked of the model instead.
void SettingsSheetView::render(const SettingsSheetState& state) {
    if (state.userIsSignedIn) {
        accountTitle_->setText(text(SettingsSheet::kSignedIn));
        accountLabel_->setText(QString::fromStdString(model_->accountLabel()));
        accountLabel_->show();
        accountButton_->setText(text(SettingsSheet::kManage));
        settings::makeBordered(accountButton_);
    } else {
        accountTitle_->setText(text(SettingsSheet::kNotSignedIn));
        // A hidden label takes no room in the layout, so the title stands alone beside the button.
        accountLabel_->hide();
        accountButton_->setText(text(SettingsSheet::kSignIn));
        settings::makeProminent(accountButton_);
    }
    // setChecked() emits toggled, which is held back until render() returns; it does not emit
    // clicked, the signal that leads to the model.
    const QSignalBlocker block(launchAtLogin_);
    launchAtLogin_->setChecked(state.launchAtLogin);
    launchAtLogin_->update();
    presentSignInSheet(state.showAccountSheet);
}

// Runs at every render, so it acts only on a difference: show true with a sheet already open
// returns at once. Without a factory no sheet is ever made. The callback given to the sheet only
// informs the model; the sheet is dismissed here, once a state arrives with showAccountSheet
// false.
void SettingsSheetView::presentSignInSheet(bool show) {
    if (!makeSignInSheet_ || show == (signInSheet_ != nullptr)) return;
    if (!show) {
        dismissSheet(*signInSheet_);
        signInSheet_ = nullptr;
        return;
    }
    // The sign-in sheet's model may report its closing after this sheet has gone.
    signInSheet_ = makeSignInSheet_([view = QPointer<SettingsSheetView>(this)] {
        if (view) view->model_->accountSheetClosed();
    });
    presentAsSheet(*signInSheet_, *this);
}

void SettingsSheetView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A dialog gets a show event each time it is shown again, but the model is to hear of its
    // appearance once.
    if (appeared_) return;
    appeared_ = true;
    model_->appear();
}

}  // namespace parlendo
