#pragma once

#include "backend/airelay.h"

#include <QString>

namespace velmora::ui {

// What the composer hands its owner on a send: the text the transcript shows (and the chat view
// stores), and the text that goes to the AI relay.
struct OutgoingMessage
{
    QString content;
    QString requestText;

    // From the typed text (already trimmed) and the attached file's name (empty: none).
    static OutgoingMessage build(const QString& typed, const QString& attachedName);
    friend bool operator==(const OutgoingMessage&, const OutgoingMessage&) = default;
};

// The marker that stands for an attached image: U+1F5BC FRAME WITH PICTURE, U+FE0F.
QString imageMarker();

// The text of an assistant row for an AI answer: its error, else its text, else the apology.
QString replyEntryText(const backend::AiReply& reply);
QString noResponseText();

} // namespace velmora::ui
