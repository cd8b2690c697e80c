/*
 * Builds the snippet editor's widgets once and from then on only redraws them from the model's
 * state. The constructor lays out the loading row, the content and the status line, wires the
 * buttons to the model and subscribes to it. A press changes the model, and the state it publishes
 * comes back through render, so no button handler touches a widget. render compares pack ids with
 * those on screen and either refreshes the rows in place or has rebuildRows replace them all.
 */
#include "views/SnippetPackEditorView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "views/SettingsSection.h"
#include "views/SnippetPackRow.h"
#include "views/Theme.h"

namespace parlendo {
namespace {

// The circular progress indicator: a still arc, since a load lasts one pass of the event loop
// and an idle sheet runs no timer.
class ProgressRing final : public QWidget {
  public:
    ProgressRing() { setFixedSize(16, 16); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The pen is 2 wide and centred on the outline, so it reaches 1 pixel beyond it; the inset
        // of 2 keeps the whole stroke inside the 16-pixel widget.
        const QRectF ring = QRectF(rect()).adjusted(2, 2, -2, -2);
        painter.setPen(QPen(theme::withOpacity(theme::taupe(), 0.25), 2));
        painter.drawEllipse(ring);
        painter.setPen(QPen(theme::taupe(), 2, Qt::SolidLine, Qt::RoundCap));
        // Qt counts angles in sixteenths of a degree, anticlockwise from three o'clock. The arc
        // starts at twelve (90), and the negative span runs 100 degrees clockwise, to just past
        // three.
        painter.drawArc(ring, 90 * 16, -100 * 16);
    }
};

}  // namespace

SnippetPackEditorView::SnippetPackEditorView(SnippetPackEditor& model, QWidget* parent)
    : QWidget(parent), model_(model) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    // Backticks mark the placeholders as inline code.
    auto* description =
        settings::markdownLabel(SnippetPackEditor::kDescription, theme::captionFont(), theme::taupe());
    column->addWidget(description);

    spinner_ = new QWidget;
    auto* spinnerRow = new QHBoxLayout(spinner_);
    spinnerRow->setContentsMargins(0, 0, 0, 0);
    spinnerRow->setSpacing(8);
    spinnerRow->addWidget(new ProgressRing);
    auto* loading = settings::label(SnippetPackEditor::kLoading, theme::bodyFont(), theme::taupe());
    spinnerRow->addWidget(loading);
    spinnerRow->addStretch(1);
    column->addWidget(spinner_);

    content_ = new QWidget;
    auto* contentColumn = new QVBoxLayout(content_);
    contentColumn->setContentsMargins(0, 0, 0, 0);
    contentColumn->setSpacing(12);
    empty_ = settings::label(SnippetPackEditor::kEmpty, theme::bodyFont(), theme::taupe());
    contentColumn->addWidget(empty_);
    rowColumn_ = new QVBoxLayout;
    rowColumn_->setSpacing(12);
    contentColumn->addLayout(rowColumn_);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    add_ = settings::borderedButton("Add Snippet");
    reload_ = settings::borderedButton("Reload");
    reset_ = settings::borderedButton("Reset Defaults");
    save_ = settings::prominentButton(settings::text(SnippetPackEditor::kSavedTitle));
    buttons->addWidget(add_);
    buttons->addWidget(reload_);
    buttons->addWidget(reset_);
    buttons->addStretch(1);
    buttons->addWidget(save_);
    contentColumn->addLayout(buttons);
    column->addWidget(content_);

    status_ = settings::label("", theme::captionFont(), theme::taupe());
    column->addWidget(status_);

    connect(add_, &QPushButton::clicked, this, [this] { model_.addSnippet(); });
    connect(reload_, &QPushButton::clicked, this, [this] { model_.reloadSnippets(); });
    connect(reset_, &QPushButton::clicked, this, [this] { model_.resetSnippetsToDefaults(); });
    connect(save_, &QPushButton::clicked, this, [this] { model_.saveSnippets(); });

    subscription_ = model_.subscribe([this](const SnippetEditorState& state) { render(state); });
    // Draws the present state without waiting for a change; this also replaces the title given to
    // the save button above.
    render(model_.state().get());
}

SnippetPackEditorView::~SnippetPackEditorView() = default;

void SnippetPackEditorView::render(const SnippetEditorState& state) {
    spinner_->setVisible(state.isLoadingSnippets);
    content_->setVisible(!state.isLoadingSnippets);
    empty_->setVisible(state.snippetPacks.empty());

    std::vector<Uuid> ids;
    ids.reserve(state.snippetPacks.size());
    for (const SnippetPack& pack : state.snippetPacks) ids.push_back(pack.id);
    // Ids are compared in order, so an added, removed or moved pack rebuilds the rows, while an
    // edit inside a pack does not. From A, B to A, B, C makes three new rows; typing in B only
    // calls display on two.
    if (ids != rowIds_) {
        rebuildRows(state.snippetPacks);
        rowIds_ = std::move(ids);
    } else {
        // Equal ids mean equal length and order, since rebuildRows makes one row per pack, so one
        // index serves both lists.
        for (std::size_t i = 0; i < rows_.size(); ++i) rows_[i]->display(state.snippetPacks[i]);
    }

    save_->setText(settings::text(model_.saveButtonTitle()));
    save_->setEnabled(model_.canSave());
    status_->setText(QString::fromStdString(state.snippetsStatus));
    status_->setVisible(!state.snippetsStatus.empty());
}

void SnippetPackEditorView::rebuildRows(const std::vector<SnippetPack>& packs) {
    // A row's own delete button may be the one that asked for this: remove rows after its click.
    for (SnippetPackRow* row : rows_) {
        // deleteLater leaves the row alive until control returns to the event loop; hiding it
        // takes it out of the layout's space at once.
        row->hide();
        row->deleteLater();
    }
    rows_.clear();
    for (const SnippetPack& pack : packs) {
        auto* row = new SnippetPackRow(model_, pack);
        rowColumn_->addWidget(row);
        rows_.push_back(row);
    }
}

}  // namespace parlendo
