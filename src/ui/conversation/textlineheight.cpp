/*
 * Applies a fixed line height to all blocks of a text document, again after a change of document,
 * height or contents.
 */
#include "ui/conversation/textlineheight.h"

#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

namespace velmora::ui {

void TextLineHeight::setDocument(QQuickTextDocument* document)
{
    if (m_document == document)
        return;
    // Without this, edits in the former document would keep triggering apply.
    disconnect(m_contents);
    m_document = document;
    if (m_document && m_document->textDocument()) {
        m_contents = connect(m_document->textDocument(), &QTextDocument::contentsChanged, this,
                             &TextLineHeight::apply);
    }
    emit documentChanged();
    apply();
}

void TextLineHeight::setLineHeight(qreal lineHeight)
{
    if (qFuzzyCompare(m_lineHeight, lineHeight))
        return;
    m_lineHeight = lineHeight;
    emit lineHeightChanged();
    apply();
}

void TextLineHeight::apply()
{
    if (m_applying || !m_document || m_lineHeight <= 0)
        return;
    QTextDocument* doc = m_document->textDocument();
    if (!doc)
        return;
    // Merging the format changes the document, which emits contentsChanged and calls apply again;
    // the flag stops that recursion.
    m_applying = true;
    QTextCursor cursor(doc);
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setLineHeight(m_lineHeight, QTextBlockFormat::FixedHeight);
    // Merging sets just the line height and keeps the blocks' other formatting.
    cursor.mergeBlockFormat(format);
    m_applying = false;
}

} // namespace velmora::ui
