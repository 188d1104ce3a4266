#pragma once

#include <QString>
#include <QStringList>

namespace velmora::ui {

// Cuts a long text into pieces that can each be laid out quickly: at the last line break within
// a piece's bound (the break stays at the end of its piece), else at the last space, else at the
// bound itself, never inside a surrogate pair or a CR LF. The pieces join back to the text.
struct TextChunks
{
    static QStringList split(const QString& text, qsizetype maxChunk);
};

} // namespace velmora::ui
