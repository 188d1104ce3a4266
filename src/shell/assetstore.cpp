/*
 * Looks up documents by key in an index over a table and gives back their plain bytes. The index
 * holds views into the table's data, not copies, so that data must outlive the store. read()
 * copies plain entries and sends compressed ones to one of two decoders: a single call when the
 * decoded length is known, a windowed loop when it is not. Both decoders accept only one complete
 * stream with nothing after it.
 */
#include "shell/assetstore.h"

#include <brotli/decode.h>
#include <limits>
#include <memory>

namespace velmora::shell {

namespace {
constexpr std::size_t kWindow = 4096;
}

// Entries with a null or empty key are skipped; of two entries with the same key, the later one
// wins.
AssetStore::AssetStore(std::span<const EmbeddedAsset> table)
{
    m_index.reserve(static_cast<qsizetype>(table.size()));
    for (const EmbeddedAsset& entry : table) {
        if (entry.key && *entry.key)
            m_index.insert(QByteArray(entry.key),
                           Entry{{entry.data, entry.size}, entry.plainSize, entry.plain});
    }
}

const AssetStore& AssetStore::embedded()
{
    // Built on the first call; the language makes concurrent first calls wait for that one
    // construction.
    static const AssetStore store(embeddedAssetTable());
    return store;
}

// The size as stored, so the compressed size for a Brotli entry; -1 tells an absent key from an
// empty document.
qsizetype AssetStore::storedSize(const QByteArray& key) const
{
    const auto it = m_index.constFind(key);
    return it == m_index.cend() ? -1 : static_cast<qsizetype>(it->stream.size());
}

std::optional<QByteArray> AssetStore::read(const QByteArray& key) const
{
    const auto it = m_index.constFind(key);
    if (it == m_index.cend())
        return std::nullopt;
    // This is a deep copy, unlike plainView(), so the result does not depend on the table.
    if (it->plain)
        return QByteArray(reinterpret_cast<const char*>(it->stream.data()),
                          static_cast<qsizetype>(it->stream.size()));
    // One call into a buffer of the known size costs about half of the windowed decode.
    if (it->plainSize > 0)
        return brotliDecompress(it->stream, it->plainSize);
    return brotliDecompress(it->stream);
}

// An empty result can also be an empty plain document; contains() tells the cases apart.
QByteArray AssetStore::plainView(const QByteArray& key) const
{
    const auto it = m_index.constFind(key);
    if (it == m_index.cend() || !it->plain)
        return {};
    return QByteArray::fromRawData(reinterpret_cast<const char*>(it->stream.data()),
                                   static_cast<qsizetype>(it->stream.size()));
}

std::optional<QByteArray> brotliDecompress(std::span<const unsigned char> stream,
                                           std::size_t plainSize)
{
    // A larger size would not fit the signed length of a QByteArray in the cast below.
    if (plainSize > std::size_t(std::numeric_limits<qsizetype>::max()))
        return std::nullopt;
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!state)
        return std::nullopt;
    // Left uninitialized because it is returned only when the decoder has filled every byte.
    QByteArray out(static_cast<qsizetype>(plainSize), Qt::Uninitialized);
    std::size_t availIn = stream.size();
    const uint8_t* nextIn = stream.data();
    // The decoder counts this down as it writes: with a plainSize of 100 and a stream of 90 bytes,
    // 10 remain and the result is nothing.
    std::size_t availOut = plainSize;
    auto* nextOut = reinterpret_cast<uint8_t*>(out.data());
    // Success with no input left and the buffer full: exactly one stream of the known length.
    if (BrotliDecoderDecompressStream(state.get(), &availIn, &nextIn, &availOut, &nextOut,
                                      nullptr) != BROTLI_DECODER_RESULT_SUCCESS ||
        availIn != 0 || availOut != 0)
        return std::nullopt;
    return out;
}

std::optional<QByteArray> brotliDecompress(std::span<const unsigned char> stream)
{
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!state)
        return std::nullopt;

    QByteArray out;
    // Only a first guess at the length; the array grows as windows are appended.
    out.reserve(static_cast<qsizetype>(stream.size()));
    unsigned char window[kWindow];
    std::size_t offset = 0;
    // Starting as if input were needed lets the first pass feed the decoder, and makes an empty
    // stream fail at the check below.
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT;
    while (result != BROTLI_DECODER_RESULT_SUCCESS) {
        if (result == BROTLI_DECODER_RESULT_ERROR)
            return std::nullopt;
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && offset >= stream.size())
            return std::nullopt; // truncated stream
        // A stream of 5000 bytes is fed as 4096 and then 904.
        const std::size_t chunk = std::min(kWindow, stream.size() - offset);
        std::size_t availIn = chunk;
        const uint8_t* nextIn = stream.data() + offset;
        // One input chunk can expand to many windows, so output is drained until the decoder stops
        // asking for room.
        do {
            std::size_t availOut = kWindow;
            uint8_t* nextOut = window;
            result = BrotliDecoderDecompressStream(state.get(), &availIn, &nextIn, &availOut,
                                                   &nextOut, nullptr);
            out.append(reinterpret_cast<const char*>(window),
                       static_cast<qsizetype>(kWindow - availOut));
        } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
        // Counts only the bytes the decoder took. If a stream ends 4 bytes before the end of its
        // 5000, offset stops at 4996 and the entry is refused.
        offset += chunk - availIn;
    }
    // Trailing bytes after a finished stream mean the entry is not one complete stream.
    if (offset != stream.size())
        return std::nullopt;
    return out;
}

} // namespace velmora::shell
