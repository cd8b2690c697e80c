#include "views/PreparedTexts.h"

#include <QTransform>

namespace parlendo {

namespace {

// More than the times and lengths a long history shows; past it they start again.
constexpr qsizetype kTextsKept = 1024;

}  // namespace

QStaticText PreparedTexts::get(const QString& text, const QFont& font) {
    if (font != font_ || texts_.size() > kTextsKept) {
        texts_.clear();
        font_ = font;
    }
    const auto known = texts_.constFind(text);
    if (known != texts_.constEnd()) return *known;
    QStaticText prepared(text);
    prepared.setTextFormat(Qt::PlainText);
    prepared.prepare(QTransform(), font);
    texts_.insert(text, prepared);
    return prepared;
}

}  // namespace parlendo
