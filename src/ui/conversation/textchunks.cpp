#include "ui/conversation/textchunks.h"

#include <algorithm>

namespace velmora::ui {

namespace {

// Whether a cut before `at` would part two code units that belong together.
bool insidePair(const QString& text, qsizetype at)
{
    if (at <= 0 || at >= text.size())
        return false;
    const QChar before = text.at(at - 1);
    const QChar after = text.at(at);
    return (before.isHighSurrogate() && after.isLowSurrogate()) ||
           (before == QLatin1Char('\r') && after == QLatin1Char('\n'));
}

} // namespace

QStringList TextChunks::split(const QString& text, qsizetype maxChunk)
{
    // A bound of at least 2 always leaves room for a whole pair.
    maxChunk = std::max<qsizetype>(maxChunk, 2);
    QStringList pieces;
    qsizetype from = 0;
    while (text.size() - from > maxChunk) {
        const qsizetype limit = from + maxChunk; // the cut lies in (from, limit]
        qsizetype cut = text.lastIndexOf(QLatin1Char('\n'), limit - 1) + 1;
        if (cut <= from) {
            cut = text.lastIndexOf(QLatin1Char(' '), limit - 1) + 1;
            if (cut <= from)
                cut = limit;
        }
        if (insidePair(text, cut))
            --cut;
        pieces.append(text.mid(from, cut - from));
        from = cut;
    }
    if (from < text.size() || pieces.isEmpty())
        pieces.append(text.mid(from));
    return pieces;
}

} // namespace velmora::ui
