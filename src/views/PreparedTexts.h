#pragma once

#include <QFont>
#include <QHash>
#include <QStaticText>
#include <QString>

namespace parlendo {

// Short plain texts laid out for drawing once in a font and shared: the lines under the clips'
// previews say the same few things ("Text", "2 min ago", "120w") card after card, and laying each
// out again cost more than drawing it.
class PreparedTexts {
  public:
    // The text laid out in font; the same one as before for a text met before in that font.
    QStaticText get(const QString& text, const QFont& font);

  private:
    QFont font_;
    QHash<QString, QStaticText> texts_;
};

}  // namespace parlendo
