/*
 * Packs a text into one framed message and unpacks it again: four magic bytes, a big-endian 32-bit
 * length, then that many bytes of UTF-8. Decoding takes all bytes received so far and keeps no
 * state between calls.
 */
#include "shell/deeplinkhandover.h"

#include <QStringDecoder>
#include <QtEndian>

namespace velmora::shell {

namespace {
constexpr QByteArrayView kMagic("VLNK");
constexpr qsizetype kHeaderSize = 8;
} // namespace

// The limit counts UTF-8 bytes, not characters; a longer text gives an empty array. "hi" becomes
// 10 bytes, with the length 2.
QByteArray encodeHandover(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    if (utf8.size() > kMaxHandoverText)
        return {};
    QByteArray message(kHeaderSize, '\0');
    std::copy(kMagic.begin(), kMagic.end(), message.begin());
    qToBigEndian(quint32(utf8.size()), message.data() + kMagic.size());
    return message + utf8;
}

HandoverDecoding decodeHandover(QByteArrayView received)
{
    // Compares only what has arrived: "VL" needs more, "VX" is invalid at once.
    const qsizetype magicSeen = std::min(received.size(), kMagic.size());
    if (received.first(magicSeen) != kMagic.first(magicSeen))
        return {HandoverDecoding::Invalid, {}};
    if (received.size() < kHeaderSize)
        return {HandoverDecoding::NeedMore, {}};
    const quint32 length = qFromBigEndian<quint32>(received.data() + kMagic.size());
    // Checked before waiting for the text, so an oversized length is refused from the header
    // alone.
    if (length > quint32(kMaxHandoverText))
        return {HandoverDecoding::Invalid, {}};
    const qsizetype total = kHeaderSize + qsizetype(length);
    if (received.size() < total)
        return {HandoverDecoding::NeedMore, {}};
    if (received.size() > total)
        return {HandoverDecoding::Invalid, {}};
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(received.sliced(kHeaderSize));
    if (decoder.hasError())
        return {HandoverDecoding::Invalid, {}};
    return {HandoverDecoding::Complete, std::move(text)};
}

} // namespace velmora::shell
