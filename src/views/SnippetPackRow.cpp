/*
 * Shows and edits one pack, which it knows by its id. The constructor builds the widgets, connects
 * them to the model's setters under that id and calls display for the first values; later values
 * arrive through display again, from the editor view. The two directions stay apart because the
 * connections use signals that only the user's actions raise, so filling in a value does not send
 * it back to the model.
 */
#include "views/SnippetPackRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "views/SegmentedControl.h"
#include "views/SettingsSection.h"
#include "views/Symbols.h"
#include "views/Theme.h"
#include "views/ToggleSwitch.h"

namespace parlendo {
namespace {

QString css(const QColor& color) {
    // Written as #AARRGGBB, a form style sheets accept, so a translucent colour keeps its alpha:
    // 0.2 becomes 33. The default form of name() would drop it.
    return color.name(QColor::HexArgb);
}

QLineEdit* field(std::string_view placeholder) {
    auto* edit = new QLineEdit;
    edit->setPlaceholderText(settings::text(placeholder));
    edit->setFont(theme::bodyFont());
    // The border is 1px wide with and without focus and only its colour changes, so the text does
    // not shift when the field gains focus.
    edit->setStyleSheet("QLineEdit { background: white; color: " + css(theme::cocoa()) +
                        "; border: 1px solid " + css(theme::withOpacity(theme::cocoa(), 0.2)) +
                        "; border-radius: 5px; padding: 3px 6px; }"
                        "QLineEdit:focus { border: 1px solid " +
                        css(theme::pink()) + "; }");
    return edit;
}

void setText(QLineEdit* edit, const std::string& value) {
    const QString text = QString::fromStdString(value);
    // QLineEdit::setText moves the cursor to the end and clears the undo history. Text the user
    // has just typed comes back equal from the model, and skipping it keeps both.
    if (edit->text() != text) edit->setText(text);
}

// What the user typed, as the model takes it.
std::string typed(const QString& text) {
    return text.toStdString();
}

}  // namespace

SnippetPackRow::SnippetPackRow(SnippetPackEditor& model, const SnippetPack& pack, QWidget* parent)
    : QFrame(parent), model_(model), id_(pack.id) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);

    auto* first = new QHBoxLayout;
    first->setSpacing(12);
    name_ = field("Snippet name");
    enabled_ = new ToggleSwitch;
    enabled_->setAccessibleName("Enabled");
    delete_ = new QPushButton;
    delete_->setIcon(QIcon(symbols::pixmap("trash", theme::color(ThemeColor::systemRed), 14, 2.0)));
    delete_->setAccessibleName("Delete");
    delete_->setCursor(Qt::PointingHandCursor);
    settings::makeBordered(delete_);
    first->addWidget(name_, 1);
    first->addWidget(enabled_);
    first->addWidget(delete_);
    column->addLayout(first);

    trigger_ = field("Trigger token (example: [[greeting]])");
    replacement_ = field("Replacement (example: Hi {{appName}} team,)");
    column->addWidget(trigger_);
    column->addWidget(replacement_);

    // The picker's label "Context" is only its accessible name: written beside the five
    // segments it would make the row wider than the sheet's smallest width.
    auto* contextRow = new QHBoxLayout;
    // Five titles side by side within the sheet's smallest width.
    auto* picker = new SegmentedControl(theme::captionFont(), 5);
    for (const auto& choice : SnippetPackEditor::kContextChoices) {
        // The context's enum value serves as the button's id: the click handler casts the id back
        // to a context, and display looks the button up by it. The ids must therefore stay
        // distinct.
        QPushButton* button = picker->addSegment(settings::text(choice.title), static_cast<int>(choice.context.value()));
        button->setAccessibleDescription("Context");
    }
    contexts_ = picker->group();
    contextRow->addWidget(picker);
    contextRow->addStretch(1);
    column->addLayout(contextRow);

    bundlePrefix_ = field("Bundle prefix (example: com.tinyspeck.slackmacgap)");
    column->addWidget(bundlePrefix_);

    // textEdited reports typing but not setText. With textChanged, each display would write its
    // values back into the model.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& t) { model_.setName(id_, typed(t)); });
    connect(trigger_, &QLineEdit::textEdited, this,
            [this](const QString& t) { model_.setTrigger(id_, typed(t)); });
    connect(replacement_, &QLineEdit::textEdited, this,
            [this](const QString& t) { model_.setReplacement(id_, typed(t)); });
    connect(bundlePrefix_, &QLineEdit::textEdited, this,
            [this](const QString& t) { model_.setAppBundlePrefix(id_, typed(t)); });
    // Like textEdited above, clicked is not raised by setChecked, so display can set the switch
    // without changing the pack.
    connect(enabled_, &QAbstractButton::clicked, this, [this](bool on) { model_.setEnabled(id_, on); });
    connect(contexts_, &QButtonGroup::idClicked, this, [this](int id) {
        model_.setContext(id_, SnippetContext(static_cast<SnippetContext::Case>(id)));
    });
    connect(delete_, &QPushButton::clicked, this, [this] { model_.removeSnippet(id_); });
    display(pack);
}

void SnippetPackRow::display(const SnippetPack& pack) {
    setText(name_, pack.name);
    setText(trigger_, pack.trigger);
    setText(replacement_, pack.replacement);
    setText(bundlePrefix_, pack.appBundlePrefix);
    // Silences the switch's toggled signal until display returns. The blocker covers this one
    // widget, not the fields or segments.
    const QSignalBlocker blockSwitch(enabled_);
    enabled_->setChecked(pack.isEnabled);
    // button() returns null for a context that has no segment; the earlier choice then stays as it
    // was.
    if (QAbstractButton* chosen = contexts_->button(static_cast<int>(pack.context.value())))
        chosen->setChecked(true);
    // Hiding the field does not clear it: its text was set above and is there when the field shows
    // again.
    bundlePrefix_->setVisible(SnippetPackEditor::showsBundlePrefix(pack));
}

QAbstractButton* SnippetPackRow::contextSegment(SnippetContext context) const {
    return contexts_->button(static_cast<int>(context.value()));
}

void SnippetPackRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A 1-pixel pen is centred on its path, so the half-pixel inset makes the border fill exactly
    // the outermost pixels instead of being cut in half.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(theme::withOpacity(theme::rose(), 0.18), 1));
    painter.setBrush(theme::withOpacity(theme::cream(), 0.7));
    painter.drawRoundedRect(frame, 12, 12);
}

}  // namespace parlendo
