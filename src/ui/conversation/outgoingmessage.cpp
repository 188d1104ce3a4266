/*
 * Builds the two texts of a send and picks the text shown for an AI reply.
 */
#include "ui/conversation/outgoingmessage.h"

namespace velmora::ui {

QString imageMarker()
{
    return QString::fromUtf8("\xF0\x9F\x96\xBC\xEF\xB8\x8F");
}

OutgoingMessage OutgoingMessage::build(const QString& typed, const QString& attachedName)
{
    if (attachedName.isEmpty())
        return {typed, typed};
    OutgoingMessage message;
    // The blank line parts the typed text from the marker; an image alone starts with the marker.
    if (!typed.isEmpty())
        message.content = typed + QStringLiteral("\n\n");
    message.content += imageMarker() + QLatin1Char(' ') + attachedName;
    // With nothing typed and "cat.png" attached, the request text is "(sent an image: cat.png)".
    message.requestText = typed.isEmpty()
                              ? QStringLiteral("(sent an image: ") + attachedName + QLatin1Char(')')
                              : typed;
    return message;
}

QString noResponseText()
{
    return QStringLiteral("Sorry, I didn't get a response back. Please try again.");
}

QString replyEntryText(const backend::AiReply& reply)
{
    // An error wins even when the reply also carries text.
    if (reply.error)
        return *reply.error;
    return reply.text.isEmpty() ? noResponseText() : reply.text;
}

} // namespace velmora::ui
