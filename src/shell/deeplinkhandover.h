#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace velmora::shell {

// The message a second process sends to the running instance to hand it a link: the magic
// "VLNK", the text's length in bytes as 4 bytes big-endian, then the text in UTF-8. The running
// instance answers one byte, kHandoverAck, once it has taken the message.
inline constexpr qsizetype kMaxHandoverText = 32 * 1024;
inline constexpr char kHandoverAck = 'K';

// Empty when the text is too long to be handed over.
QByteArray encodeHandover(const QString& text);

struct HandoverDecoding
{
    enum Status { NeedMore, Invalid, Complete };
    Status status = NeedMore;
    QString text; // set when Complete
};

// Decodes what has arrived so far. Anything but exactly one well-formed message is Invalid once
// it cannot become one.
HandoverDecoding decodeHandover(QByteArrayView received);

} // namespace velmora::shell
