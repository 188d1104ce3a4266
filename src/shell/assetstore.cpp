#include "shell/assetstore.h"

#include <brotli/decode.h>
#include <memory>

namespace velmora::shell {

namespace {
constexpr std::size_t kWindow = 4096;
}

AssetStore::AssetStore(std::span<const EmbeddedAsset> table)
{
    m_index.reserve(static_cast<qsizetype>(table.size()));
    for (const EmbeddedAsset& entry : table) {
        if (entry.key && *entry.key)
            m_index.insert(QByteArray(entry.key), {entry.data, entry.size});
    }
}

const AssetStore& AssetStore::embedded()
{
    static const AssetStore store(embeddedAssetTable());
    return store;
}

qsizetype AssetStore::storedSize(const QByteArray& key) const
{
    const auto it = m_index.constFind(key);
    return it == m_index.cend() ? -1 : static_cast<qsizetype>(it->size());
}

std::optional<QByteArray> AssetStore::read(const QByteArray& key) const
{
    const auto it = m_index.constFind(key);
    if (it == m_index.cend())
        return std::nullopt;
    return brotliDecompress(*it);
}

std::optional<QByteArray> brotliDecompress(std::span<const unsigned char> stream)
{
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!state)
        return std::nullopt;

    QByteArray out;
    out.reserve(static_cast<qsizetype>(stream.size()));
    unsigned char window[kWindow];
    std::size_t offset = 0;
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT;
    while (result != BROTLI_DECODER_RESULT_SUCCESS) {
        if (result == BROTLI_DECODER_RESULT_ERROR)
            return std::nullopt;
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && offset >= stream.size())
            return std::nullopt; // truncated stream
        const std::size_t chunk = std::min(kWindow, stream.size() - offset);
        std::size_t availIn = chunk;
        const uint8_t* nextIn = stream.data() + offset;
        do {
            std::size_t availOut = kWindow;
            uint8_t* nextOut = window;
            result = BrotliDecoderDecompressStream(state.get(), &availIn, &nextIn, &availOut,
                                                   &nextOut, nullptr);
            out.append(reinterpret_cast<const char*>(window),
                       static_cast<qsizetype>(kWindow - availOut));
        } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
        offset += chunk - availIn;
    }
    // Trailing bytes after a finished stream mean the entry is not one complete stream.
    if (offset != stream.size())
        return std::nullopt;
    return out;
}

} // namespace velmora::shell
