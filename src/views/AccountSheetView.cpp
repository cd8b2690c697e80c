/*
 * Builds the account sheet's widgets once, in the constructor, and afterwards changes only their
 * texts, visibility and enabled state. The signed-out panel and the signed-in content sit in the
 * same card, and refresh() chooses between them from an AccountSheetLayout worked out from the
 * model. A click on "Sign out" only calls the model; what the sheet then shows comes back through
 * the observer, which runs refresh() again. The two callbacks given by the owner cover the sheet
 * being shown and "Done" being clicked.
 */
#include "views/AccountSheetView.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "signin/AccountSheetLayout.h"
#include "views/PlainTextLabel.h"
#include "views/SignedOutPanelView.h"
#include "views/Spinner.h"
#include "views/Theme.h"

namespace parlendo {
namespace {

// HexArgb puts the alpha first, as Qt style sheets read eight-digit colours: white at alpha 128
// becomes "#80ffffff". The default name() would drop the opacity.
QString css(const QColor& color) {
    return color.name(QColor::HexArgb);
}

// The card behind the panel or the signed-in card: cream, a rose outline fading to the bottom
// trailing corner, a soft rose shadow below.
class Card final : public QWidget {
  public:
    Card() {
        // The effect works from what the card and its children paint, so the shadow follows the
        // rounded shape, not the widget's rectangle.
        auto* shadow = new QGraphicsDropShadowEffect(this);
        shadow->setColor(theme::withOpacity(theme::rose(), 0.15));
        shadow->setBlurRadius(40);
        shadow->setOffset(0, 10);
        setGraphicsEffect(shadow);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A pen 1 wide is centred on its path. Half a pixel inwards, the stroke covers 0 to 1 at
        // each edge instead of being cut in half by the widget's bounds.
        const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath shape;
        shape.addRoundedRect(frame, 28, 28);
        painter.fillPath(shape, theme::withOpacity(theme::cream(), 0.92));
        QLinearGradient outline(frame.topLeft(), frame.bottomRight());
        outline.setColorAt(0, theme::withOpacity(theme::rose(), 0.3));
        outline.setColorAt(1, theme::withOpacity(theme::rose(), 0.08));
        painter.setPen(QPen(QBrush(outline), 1));
        // The painter has no brush set, so this strokes the outline and leaves the fill above as
        // it is.
        painter.drawPath(shape);
    }
};

// Names and addresses come from the account: shown as written, wrapped within the sheet.
PlainTextLabel* makeLabel(const QFont& font, const QColor& color, Qt::Alignment alignment = Qt::AlignLeft) {
    // Made without a parent: the caller has to add it to a layout, which brings it under the
    // sheet's ownership.
    auto* label = new PlainTextLabel;
    label->setFont(font);
    theme::setTextColor(label, color);
    label->setAlignment(alignment);
    return label;
}

}  // namespace

AccountSheetView::AccountSheetView(std::shared_ptr<BrandedAccountExperience> model,
                                   std::function<void()> onAppear, std::function<void()> done,
                                   QWidget* parent)
    : QWidget(parent), model_(std::move(model)), onAppear_(std::move(onAppear)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(20);

    QFont small = theme::systemFont(12, QFont::DemiBold);
    small.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    auto* account = makeLabel(small, theme::taupe());
    account->setText("Account");
    column->addWidget(account);
    auto* header = new QVBoxLayout;
    header->setSpacing(14);
    title_ = makeLabel(theme::wordmarkFont(28), theme::cocoa(), Qt::AlignHCenter);
    auto* subtitle = makeLabel(theme::roundedFont(15, QFont::Normal), theme::taupe(), Qt::AlignHCenter);
    subtitle->setLineSpacing(3);
    subtitle_ = subtitle;
    header->addWidget(title_);
    header->addWidget(subtitle_);
    column->addLayout(header);

    auto* card = new Card;
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(22, 22, 22, 22);
    cardColumn->setSpacing(18);
    signedOut_ = new SignedOutPanelView(model_);
    cardColumn->addWidget(signedOut_);

    signedIn_ = new QWidget;
    auto* signedInColumn = new QVBoxLayout(signedIn_);
    signedInColumn->setContentsMargins(0, 0, 0, 0);
    signedInColumn->setSpacing(18);
    auto* who = new QHBoxLayout;
    who->setSpacing(14);
    initials_ = makeLabel(theme::roundedFont(18, QFont::Bold), Qt::white, Qt::AlignCenter);
    // Fixed, because the style's radius of 28 is half of 56, which makes the square a circle.
    // Change the two together.
    initials_->setFixedSize(56, 56);
    initials_->setStyleSheet(
        "QLabel { border-radius: 28px; background: qlineargradient(x1:0, y1:0, x2:1, y2:0, "
        "stop:0 #FF1493, stop:1 " +
        css(theme::rose()) + "); }");
    who->addWidget(initials_);
    auto* names = new QVBoxLayout;
    names->setSpacing(4);
    name_ = makeLabel(theme::roundedFont(18, QFont::DemiBold), theme::cocoa());
    email_ = makeLabel(theme::roundedFont(13, QFont::Medium), theme::taupe());
    names->addWidget(name_);
    names->addWidget(email_);
    // The stretch gives the names all the width beside the circle, so long ones wrap there.
    who->addLayout(names, 1);
    signedInColumn->addLayout(who);
    signOut_ = new QPushButton("Sign out");
    // In a dialog, push buttons are auto-default unless told otherwise, and Enter could then sign
    // the user out.
    signOut_->setAutoDefault(false);
    signOut_->setFixedHeight(50);
    signOut_->setFont(theme::roundedFont(15, QFont::DemiBold));
    signOut_->setStyleSheet("QPushButton { background: " + css(theme::cream()) +
                            "; color: " + css(theme::cocoa()) + "; border: 1px solid " +
                            css(theme::withOpacity(theme::rose(), 0.28)) + "; border-radius: 24px; }");
    connect(signOut_, &QPushButton::clicked, this, [this] { model_->signOut(); });
    signOutSpinner_ = new Spinner(theme::taupe(), 18);
    // A layout on the button itself centres the spinner over its face. refresh() empties the
    // button's text while the spinner shows, so the two don't overlap.
    auto* signOutCentre = new QHBoxLayout(signOut_);
    signOutCentre->setContentsMargins(0, 0, 0, 0);
    signOutCentre->addWidget(signOutSpinner_, 0, Qt::AlignCenter);
    signOutSpinner_->hide();
    signedInColumn->addWidget(signOut_);
    cardColumn->addWidget(signedIn_);
    column->addWidget(card);

    done_ = new QPushButton("Done");
    done_->setAutoDefault(false);
    done_->setFlat(true);
    done_->setCursor(Qt::PointingHandCursor);
    done_->setFont(theme::roundedFont(15, QFont::DemiBold));
    done_->setStyleSheet("QPushButton { border: none; padding: 6px 16px; color: " + css(theme::taupe()) + "; }");
    // The button's connection holds the only copy the sheet keeps of done. It is called without a
    // check, so it must not be empty, whereas onAppear may be.
    connect(done_, &QPushButton::clicked, this, [done = std::move(done)] { done(); });
    column->addWidget(done_, 0, Qt::AlignHCenter);
    column->addStretch(1);

    // Comes last because refresh() touches the widgets made above. The direct call after it fills
    // the sheet without waiting for a first change.
    watch_ = model_->observe([this](const AccountExperienceState&) { refresh(); });
    refresh();
}

// Qt also sends this when a minimised window is restored, so onAppear can run many times in the
// sheet's life.
void AccountSheetView::showEvent(QShowEvent*) {
    if (onAppear_) onAppear_();
}

// Reads everything from the model afresh, not from the state passed to the observer, so it can be
// called at any time and repeated without harm.
void AccountSheetView::refresh() {
    const AccountSheetLayout layout = AccountSheetLayout::of(*model_);
    title_->setText(QString::fromUtf8(layout.title.data(), qsizetype(layout.title.size())));
    subtitle_->setText(QString::fromUtf8(layout.subtitle.data(), qsizetype(layout.subtitle.size())));
    // One flag drives both, so the card has either the panel or the signed-in content, not both.
    signedOut_->setVisible(!layout.showsSignedInCard);
    signedIn_->setVisible(layout.showsSignedInCard);
    initials_->setText(QString::fromStdString(layout.initials));
    name_->setText(QString::fromStdString(layout.displayName));
    // Without an address the label is hidden, and the layout closes its gap; the text is emptied
    // too, so the previous account's address does not stay in it.
    email_->setVisible(layout.email.has_value());
    email_->setText(QString::fromStdString(layout.email.value_or("")));
    signOut_->setEnabled(layout.signOutEnabled);
    signOut_->setText(layout.signOutShowsSpinner ? QString()
                                                 : QString::fromUtf8(AccountSheetLayout::kSignOut.data(),
                                                                     qsizetype(AccountSheetLayout::kSignOut.size())));
    // Set explicitly because the visible text is empty while the spinner shows, and screen readers
    // would otherwise have no name for the button.
    signOut_->setAccessibleName(QString::fromUtf8(AccountSheetLayout::kSignOut.data(),
                                                  qsizetype(AccountSheetLayout::kSignOut.size())));
    signOutSpinner_->setVisible(layout.signOutShowsSpinner);
}

}  // namespace parlendo
