#pragma once

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <vector>

#include "views/model/SnippetPackEditor.h"

class QVBoxLayout;

namespace parlendo {

class SnippetPackRow;

// The Snippet Packs card's content: one editable row per pack, the button row and the status.
// Edits go straight to the model; the rows are rebuilt only when the list's packs change, so a
// field keeps its focus and cursor while the user types.
class SnippetPackEditorView final : public QWidget {
  public:
    explicit SnippetPackEditorView(SnippetPackEditor& model, QWidget* parent = nullptr);
    ~SnippetPackEditorView() override;

    const std::vector<SnippetPackRow*>& rows() const { return rows_; }
    QPushButton* addButton() const { return add_; }
    QPushButton* reloadButton() const { return reload_; }
    QPushButton* resetButton() const { return reset_; }
    QPushButton* saveButton() const { return save_; }
    QLabel* statusLabel() const { return status_; }
    QWidget* spinner() const { return spinner_; }

  private:
    void render(const SnippetEditorState& state);
    void rebuildRows(const std::vector<SnippetPack>& packs);

    SnippetPackEditor& model_;
    QWidget* spinner_;
    QWidget* content_;
    QLabel* empty_;
    QVBoxLayout* rowColumn_;
    std::vector<SnippetPackRow*> rows_;
    std::vector<Uuid> rowIds_;
    QPushButton* add_;
    QPushButton* reload_;
    QPushButton* reset_;
    QPushButton* save_;
    QLabel* status_;
    Published<SnippetEditorState>::Subscription subscription_;
};

}  // namespace parlendo
