#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>
#include <span>
#include <string_view>

namespace velmora::shell {

// One stored document: its absolute path and its bytes as one complete Brotli stream, or as they
// are (`plain`).
struct EmbeddedAsset
{
    const char* key;
    const unsigned char* data;
    std::size_t size;
    std::size_t plainSize = 0; // the decoded length when known (0: not known)
    bool plain = false;
};

// The table compiled into the program by velmora-assetgen.
std::span<const EmbeddedAsset> embeddedAssetTable();

// Read-only lookup over a table of Brotli-compressed documents. Nothing is cached: every read
// decompresses afresh, so concurrent readers need no lock.
class AssetStore
{
public:
    explicit AssetStore(std::span<const EmbeddedAsset> table);

    // The store built from the program's own table.
    static const AssetStore& embedded();

    bool contains(const QByteArray& key) const { return m_index.contains(key); }
    QList<QByteArray> keys() const { return m_index.keys(); }
    qsizetype storedSize(const QByteArray& key) const;

    // The plain bytes, or nothing when the key is absent or its stream does not decode.
    std::optional<QByteArray> read(const QByteArray& key) const;
    // The bytes of a document stored as they are, in place (no copy: valid while the table is);
    // empty when the key is absent or the document is compressed.
    QByteArray plainView(const QByteArray& key) const;

private:
    struct Entry
    {
        std::span<const unsigned char> stream;
        std::size_t plainSize = 0;
        bool plain = false;
    };
    QHash<QByteArray, Entry> m_index;
};

// Decodes one complete Brotli stream with 4,096-byte input and output windows.
std::optional<QByteArray> brotliDecompress(std::span<const unsigned char> stream);
// Decodes one complete Brotli stream in one call into a buffer of `plainSize` bytes; nothing
// when the stream does not decode to exactly that many.
std::optional<QByteArray> brotliDecompress(std::span<const unsigned char> stream,
                                           std::size_t plainSize);

} // namespace velmora::shell
