/*
 * Reads, writes and removes entries of the desktop's Secret Service over the session bus, in
 * coroutines that wait for replies without blocking the thread. Reading and writing first open a
 * session: a Diffie-Hellman exchange yields an AES key, held in one libgcrypt handle that later
 * operations share, and secrets cross the bus encrypted with it. Removal carries no secret and
 * needs no session. Entries are found by their attributes; a locked entry or a missing keyring can
 * lead to a prompt for the user. Failures come back as text in the result.
 */
#include "backend/secretservice.h"

#include "backend/asynclatch.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QMessageAuthenticationCode>
#include <QObject>
#include <QRandomGenerator>
#include <QTimer>
#include <gcrypt.h>

namespace velmora::backend {

namespace {

// GCC 12 miscompiles some literals inside coroutine statements; a plain call is safe.
QString text(const char* words)
{
    return QString::fromUtf8(words);
}

const QString kDestination = text("org.freedesktop.secrets");
const QString kServicePath = text("/org/freedesktop/secrets");
const QString kServiceInterface = text("org.freedesktop.Secret.Service");
const QString kCollectionInterface = text("org.freedesktop.Secret.Collection");
const QString kItemInterface = text("org.freedesktop.Secret.Item");
const QString kPromptInterface = text("org.freedesktop.Secret.Prompt");
const QString kPropertiesInterface = text("org.freedesktop.DBus.Properties");
const QString kAlgorithm = text("dh-ietf1024-sha256-aes128-cbc-pkcs7");
// The path "/" stands for no object: no prompt is needed, or no collection has the alias asked
// for.
const QString kNoPrompt = text("/");
// Bounds on what the service hands back: nothing it answers makes us loop or hold without end.
constexpr qsizetype kMaxItems = 32;
// 1 MiB; decrypt() refuses longer data before it allocates a buffer of that size.
constexpr qsizetype kMaxSecretBytes = 1 << 20;
// Limits the wait for a reply, after which the call ends in an error reply. The time a user takes
// over a prompt is limited separately, by m_promptTimeoutMs.
constexpr int kCallTimeoutMs = 25000;

// The second Oakley group (RFC 2409, 6.2), generator 2: the group of the session algorithm.
constexpr unsigned char kPrime[128] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xC9, 0x0F, 0xDA, 0xA2, 0x21, 0x68, 0xC2, 0x34,
    0xC4, 0xC6, 0x62, 0x8B, 0x80, 0xDC, 0x1C, 0xD1, 0x29, 0x02, 0x4E, 0x08, 0x8A, 0x67, 0xCC, 0x74,
    0x02, 0x0B, 0xBE, 0xA6, 0x3B, 0x13, 0x9B, 0x22, 0x51, 0x4A, 0x08, 0x79, 0x8E, 0x34, 0x04, 0xDD,
    0xEF, 0x95, 0x19, 0xB3, 0xCD, 0x3A, 0x43, 0x1B, 0x30, 0x2B, 0x0A, 0x6D, 0xF2, 0x5F, 0x14, 0x37,
    0x4F, 0xE1, 0x35, 0x6D, 0x6D, 0x51, 0xC2, 0x45, 0xE4, 0x85, 0xB5, 0x76, 0x62, 0x5E, 0x7E, 0xC6,
    0xF4, 0x4C, 0x42, 0xE9, 0xA6, 0x37, 0xED, 0x6B, 0x0B, 0xFF, 0x5C, 0xB6, 0xF4, 0x06, 0xB7, 0xED,
    0xEE, 0x38, 0x6B, 0xFB, 0x5A, 0x89, 0x9F, 0xA5, 0xAE, 0x9F, 0x24, 0x11, 0x7C, 0x4B, 0x1F, 0xE6,
    0x49, 0x28, 0x66, 0x51, 0xEC, 0xE6, 0x53, 0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Our private exponent's size.
constexpr int kSecretBytes = 32;

using StringMap = QMap<QString, QString>;

// The Secret Service's secret: (oayays).
struct WireSecret
{
    // `session` names the session whose key sealed the secret, `parameters` holds the 16-byte IV
    // and `value` the ciphertext.
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

// The fields go out in the order of the signature (oayays). The reading operator below mirrors it,
// so a change to one needs the same change in the other.
QDBusArgument& operator<<(QDBusArgument& out, const WireSecret& secret)
{
    out.beginStructure();
    out << secret.session << secret.parameters << secret.value << secret.contentType;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, WireSecret& secret)
{
    in.beginStructure();
    in >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    in.endStructure();
    return in;
}

// Qt must know both types before they can be put into a message or taken out of one. The static
// makes this happen once, however many clients are created.
void registerTypes()
{
    static const bool done = [] {
        qDBusRegisterMetaType<WireSecret>();
        qDBusRegisterMetaType<StringMap>();
        return true;
    }();
    Q_UNUSED(done);
}

// Sets libgcrypt up once per process and remembers the outcome, so a failure holds for the rest of
// the run.
bool cryptoReady()
{
    static const bool ready = [] {
        // The version check has to come before other libgcrypt calls, because it also initialises
        // the library's internals.
        if (!gcry_check_version(GCRYPT_VERSION))
            return false;
        // Another library in the process may have finished the set-up already; its settings are
        // then left alone.
        if (!gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
            // Keys live in locked memory; where the system refuses to lock it, say nothing.
            gcry_control(GCRYCTL_DISABLE_SECMEM_WARN);
            // The pool must be requested before initialisation is declared finished. The shared
            // secret and the cipher handle in ensureSession() are allocated from it.
            gcry_control(GCRYCTL_INIT_SECMEM, 16384, 0);
            gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        }
        return true;
    }();
    return ready;
}

// Lets unique_ptr release libgcrypt numbers, so the early returns of ensureSession() need no
// clean-up of their own.
struct MpiDeleter
{
    void operator()(gcry_mpi_t mpi) const { gcry_mpi_release(mpi); }
};
using Mpi = std::unique_ptr<std::remove_pointer_t<gcry_mpi_t>, MpiDeleter>;

// Writes the number big-endian into exactly `width` bytes. The result is empty when the number
// does not fit.
QByteArray unsignedBytes(gcry_mpi_t value, size_t width)
{
    QByteArray out(qsizetype(width), '\0');
    size_t written = 0;
    if (gcry_mpi_print(GCRYMPI_FMT_USG, reinterpret_cast<unsigned char*>(out.data()), width,
                       &written, value) != 0)
        return {};
    // Right-aligned in `width` bytes, as both ends derive the key from the padded number.
    if (written < width) {
        // libgcrypt prints no leading zeros: a number of 127 bytes in a width of 128 moves up by
        // one byte and gets one zero in front.
        std::memmove(out.data() + (width - written), out.data(), written);
        std::memset(out.data(), 0, width - written);
    }
    return out;
}

// Overwrites the bytes before letting the buffer go. This reaches the original bytes only while no
// other QByteArray shares them, since data() detaches a shared buffer first.
void wipe(QByteArray& bytes)
{
    if (!bytes.isEmpty())
        std::memset(bytes.data(), 0, size_t(bytes.size()));
    bytes.clear();
}

// From the system's generator: Qt's is cryptographically secure, and libgcrypt's own would first
// have to gather and mix a pool of its own.
QByteArray randomBytes(int size)
{
    // The buffer is filled in whole 32-bit words, so `size` must be a multiple of 4; the callers
    // ask for 32 and 16.
    QByteArray out(size, '\0');
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(out.data()),
                                         reinterpret_cast<quint32*>(out.data() + size));
    return out;
}

// RFC 5869 with SHA-256, no salt and no info: the 16-byte AES key.
QByteArray hkdfSha256(const QByteArray& input)
{
    // The extract step. hash() takes the message first and the key second, and a missing salt is
    // 32 zero bytes by definition.
    QByteArray prk =
        QMessageAuthenticationCode::hash(input, QByteArray(32, '\0'), QCryptographicHash::Sha256);
    // The expand step. With empty info the first block is the HMAC of the single byte 1; its 32
    // bytes cover the 16 needed, so there is no second block.
    QByteArray okm =
        QMessageAuthenticationCode::hash(QByteArray(1, '\x01'), prk, QCryptographicHash::Sha256);
    wipe(prk);
    QByteArray key = okm.left(16);
    wipe(okm);
    return key;
}

QString errorText(const QDBusMessage& reply)
{
    // The service's own words; they name objects, never values.
    return reply.errorName() + text(": ") + reply.errorMessage();
}

// Waits for a prompt's Completed signal.
class PromptWatch : public QObject
{
    Q_OBJECT

public:
    // Opened by the signal or by the timer in prompt(); `completed` tells which of the two it was.
    AsyncLatch done;
    bool completed = false;
    // Starts as true, so that a prompt counts as refused until the service says otherwise.
    bool dismissed = true;
    // What the prompt produced, such as the path of a newly made keyring.
    QDBusVariant result;

public Q_SLOTS:
    void onCompleted(bool wasDismissed, const QDBusVariant& value)
    {
        // The fields are filled before the latch opens, so that the coroutine it wakes finds them
        // complete.
        completed = true;
        dismissed = wasDismissed;
        result = value;
        done.open();
    }
};

// One call and its reply (an error reply when the bus gives up on it).
QCoro::Task<QDBusMessage> call(QDBusConnection bus, QDBusMessage message)
{
    // The watcher and the latch live in the coroutine's frame, which lasts until the reply is in;
    // that is why the lambda may hold the latch by reference.
    QDBusPendingCall pending = bus.asyncCall(message, kCallTimeoutMs);
    QDBusPendingCallWatcher watcher(pending);
    AsyncLatch latch;
    QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, [&latch] { latch.open(); });
    if (!watcher.isFinished())
        co_await latch.wait();
    co_return watcher.reply();
}

// Passes a QVariant on as it is and wraps other types, so that method() takes both.
template <typename T> QVariant asVariant(const T& value)
{
    if constexpr (std::is_same_v<T, QVariant>)
        return value;
    else
        return QVariant::fromValue(value);
}

// Builds a call to the Secret Service. The D-Bus signature follows from the C++ types of the
// arguments: an object path must be passed as QDBusObjectPath, because a QString would be sent as
// a string and not match the method.
template <typename... Arguments>
QDBusMessage method(const QString& path, const QString& interface, const QString& name,
                    const Arguments&... arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(kDestination, path, interface, name);
    message.setArguments(QVariantList{asVariant(arguments)...});
    return message;
}

// Compound types arrive as an undecoded QDBusArgument and are streamed out; others are converted
// directly. True does not prove that the contents matched, as streaming reports no mismatch, hence
// the replyIs() checks before it in search() and read(). False leaves `out` untouched.
template <typename T> bool take(const QVariant& argument, T& out)
{
    if (argument.canConvert<QDBusArgument>()) {
        const QDBusArgument dbus = argument.value<QDBusArgument>();
        dbus >> out;
        return true;
    }
    if (argument.canConvert<T>()) {
        out = argument.value<T>();
        return true;
    }
    return false;
}

// False for error replies too. Once it returns true, arguments can be indexed without a count
// check: "vo" means there are exactly two.
bool replyIs(const QDBusMessage& reply, const char* signature)
{
    return reply.type() == QDBusMessage::ReplyMessage &&
           reply.signature() == QLatin1String(signature);
}

} // namespace

// Owns the libgcrypt handle that holds the session key. It must not be copied, since each copy
// would close the same handle.
struct SecretServiceClient::Cipher
{
    gcry_cipher_hd_t handle = nullptr;
    ~Cipher()
    {
        if (handle)
            gcry_cipher_close(handle);
    }
};

// The path and the key belong together: the service opens a secret with the key of the session
// named beside it.
struct SecretServiceClient::Session
{
    QDBusObjectPath path;
    Cipher cipher;
};

// Undoes AES-128 in CBC mode and the PKCS#7 padding. None means that the sizes, the cipher or the
// padding did not fit; the partly decrypted bytes are wiped first.
std::optional<QByteArray> SecretServiceClient::decrypt(const Cipher& cipher, const QByteArray& iv,
                                                       const QByteArray& data)
{
    // Padding adds at least one byte, so even an empty secret fills a block: proper ciphertext is
    // never empty and its length is a multiple of 16.
    if (!cipher.handle || iv.size() != 16 || data.isEmpty() || data.size() % 16 != 0 ||
        data.size() > kMaxSecretBytes)
        return std::nullopt;
    QByteArray plain(data.size(), '\0');
    // The handle is shared with write() and still carries the chaining state of its last use, so
    // it is reset before the new IV is set.
    gcry_cipher_reset(cipher.handle);
    if (gcry_cipher_setiv(cipher.handle, iv.constData(), 16) != 0 ||
        gcry_cipher_decrypt(cipher.handle, plain.data(), size_t(plain.size()), data.constData(),
                            size_t(data.size())) != 0) {
        wipe(plain);
        return std::nullopt;
    }
    // The last byte tells how many bytes were added, and each of them has that same value: 5 bytes
    // of text are followed by eleven bytes of 0x0B.
    const int pad = static_cast<unsigned char>(plain.back());
    bool padded = pad >= 1 && pad <= 16;
    for (int i = 1; padded && i <= pad; ++i)
        padded = static_cast<unsigned char>(plain[plain.size() - i]) == pad;
    if (!padded) {
        wipe(plain);
        return std::nullopt;
    }
    std::memset(plain.data() + plain.size() - pad, 0, size_t(pad));
    plain.truncate(plain.size() - pad);
    return plain;
}

// Clients have to be owned by a shared_ptr, because read(), write() and remove() call
// shared_from_this() to stay alive while they wait.
std::shared_ptr<SecretServiceClient> SecretServiceClient::create(QString service,
                                                                 int promptTimeoutMs)
{
    return std::shared_ptr<SecretServiceClient>(
        new SecretServiceClient(std::move(service), promptTimeoutMs));
}

SecretServiceClient::SecretServiceClient(QString service, int promptTimeoutMs)
    : m_service(std::move(service)), m_promptTimeoutMs(promptTimeoutMs),
      m_bus(QDBusConnection::sessionBus())
{
    registerTypes();
}

// Lets the service forget the session. NoBlock sends the call without waiting for an answer, so
// destruction does not hang on a slow service.
SecretServiceClient::~SecretServiceClient()
{
    if (m_session)
        m_bus.call(
            method(m_session->path.path(), text("org.freedesktop.Secret.Session"), text("Close")),
            QDBus::NoBlock);
}

namespace {
// The attributes identify an entry and match those of QtKeychain, so each finds what the other
// wrote. Searching and storing both start from this map; changing a value here would leave
// existing entries unfound.
StringMap searchAttributes(const QString& service, const QString& key)
{
    return StringMap{{text("user"), key},
                     {text("server"), service},
                     {text("xdg:schema"), text("org.qt.keychain")}};
}

// A new keyring under the "default" alias; the service asks the user for its password.
QDBusMessage createCollectionCall()
{
    const QVariantMap properties{{kCollectionInterface + text(".Label"), text("Default keyring")}};
    return method(kServicePath, kServiceInterface, text("CreateCollection"), properties,
                  text("default"));
}

// An entry as QtKeychain writes it, replacing any with the same attributes.
QDBusMessage createItemCall(const QDBusObjectPath& collection, const QDBusObjectPath& session,
                            const QByteArray& iv, const QByteArray& sealed, const QString& service,
                            const QString& key)
{
    const WireSecret secret{session, iv, sealed, text("text/plain")};
    // `type` is added for storing only. Searching leaves it out, so that entries marked base64 are
    // found as well.
    StringMap attributes = searchAttributes(service, key);
    attributes.insert(text("type"), text("plaintext"));
    const QVariantMap properties{
        {kItemInterface + text(".Label"), service},
        {kItemInterface + text(".Attributes"), QVariant::fromValue(attributes)}};
    return method(collection.path(), kCollectionInterface, text("CreateItem"), properties, secret,
                  true);
}
} // namespace

// Opens the encrypted session on first use and returns empty text on success, or else the reason
// for the failure. We send g^x mod p, the service answers with its own public number, and both
// sides derive the same AES key from the shared one. A failure leaves m_session unset, so the next
// operation tries again.
QCoro::Task<QString> SecretServiceClient::ensureSession()
{
    if (m_session)
        co_return QString();
    if (!cryptoReady())
        co_return text("libgcrypt could not be initialised");
    if (!m_bus.isConnected())
        co_return text("no session bus");

    Mpi prime, generator, secret, pub;
    {
        gcry_mpi_t p = nullptr;
        if (gcry_mpi_scan(&p, GCRYMPI_FMT_USG, kPrime, sizeof kPrime, nullptr) != 0)
            co_return text("bad group");
        prime.reset(p);
    }
    generator.reset(gcry_mpi_set_ui(nullptr, 2));
    {
        // 256 random bits: the group is safe-prime, and twice the group's ~80-bit strength is
        // what the usual short-exponent rule asks; a full 1024-bit exponent made both
        // exponentiations four times as long, on the window's thread at start-up.
        QByteArray noise = randomBytes(kSecretBytes);
        gcry_mpi_t v = nullptr;
        const bool read = gcry_mpi_scan(&v, GCRYMPI_FMT_USG, noise.constData(),
                                        size_t(noise.size()), nullptr) == 0;
        wipe(noise);
        if (!read)
            co_return text("no private key");
        secret.reset(v);
    }
    pub.reset(gcry_mpi_new(1024));
    gcry_mpi_powm(pub.get(), generator.get(), secret.get(), prime.get());

    // The public number may be sent in the clear; `secret`, from which it was computed, never
    // leaves this function.
    QByteArray ours = unsignedBytes(pub.get(), sizeof kPrime);
    const QDBusMessage reply =
        co_await call(m_bus, method(kServicePath, kServiceInterface, text("OpenSession"),
                                    kAlgorithm, QDBusVariant(ours)));
    if (m_session)
        co_return QString(); // another operation opened one meanwhile
    if (reply.type() != QDBusMessage::ReplyMessage)
        co_return errorText(reply);
    if (!replyIs(reply, "vo"))
        co_return text("unexpected answer to OpenSession");
    // The answer holds the service's public number, wrapped in a variant, and the path of the new
    // session.
    const QByteArray theirs = reply.arguments().at(0).value<QDBusVariant>().variant().toByteArray();
    const auto path = reply.arguments().at(1).value<QDBusObjectPath>();
    // Fewer than 128 bytes are accepted, as a number may come without its leading zeros.
    if (theirs.isEmpty() || theirs.size() > qsizetype(sizeof kPrime))
        co_return text("unexpected key in the answer to OpenSession");

    Mpi peer, shared, upper;
    {
        gcry_mpi_t v = nullptr;
        if (gcry_mpi_scan(&v, GCRYMPI_FMT_USG, theirs.constData(), size_t(theirs.size()),
                          nullptr) != 0)
            co_return text("unreadable key in the answer to OpenSession");
        peer.reset(v);
    }
    // 1 < peer < p - 1: anything else would force a known shared secret.
    upper.reset(gcry_mpi_new(1024));
    gcry_mpi_sub_ui(upper.get(), prime.get(), 1);
    // 0 and 1 stay what they are under any positive exponent, and p - 1 yields only 1 or p - 1.
    if (gcry_mpi_cmp_ui(peer.get(), 1) <= 0 || gcry_mpi_cmp(peer.get(), upper.get()) >= 0)
        co_return text("weak key in the answer to OpenSession");
    shared.reset(gcry_mpi_snew(1024));
    gcry_mpi_powm(shared.get(), peer.get(), secret.get(), prime.get());
    // The padding matters: about one shared number in 256 starts with a zero byte, and deriving
    // from the shorter form would give a key the service does not have.
    QByteArray input = unsignedBytes(shared.get(), sizeof kPrime);
    QByteArray key = hkdfSha256(input);
    wipe(input);

    // Built aside and moved into m_session only once it has its key, so other operations never
    // meet a session they cannot use. On failure its destructor closes the handle.
    auto session = std::make_unique<Session>();
    session->path = path;
    const bool keyed =
        gcry_cipher_open(&session->cipher.handle, GCRY_CIPHER_AES128, GCRY_CIPHER_MODE_CBC,
                         GCRY_CIPHER_SECURE) == 0 &&
        gcry_cipher_setkey(session->cipher.handle, key.constData(), size_t(key.size())) == 0;
    wipe(key);
    if (!keyed)
        co_return text("the session's cipher could not be set up");
    m_session = std::move(session);
    co_return QString();
}

// Finds the paths of matching entries, unlocked and locked ones apart. None means the call failed
// and `*error` says why; two empty lists mean there is no such entry. `error` must stay valid
// across the wait, so callers pass a member of a local in their own coroutine.
QCoro::Task<std::optional<SecretServiceClient::Items>> SecretServiceClient::search(QString key,
                                                                                   QString* error)
{
    const QDBusMessage reply =
        co_await call(m_bus, method(kServicePath, kServiceInterface, text("SearchItems"),
                                    searchAttributes(m_service, key)));
    if (reply.type() != QDBusMessage::ReplyMessage) {
        *error = errorText(reply);
        co_return std::nullopt;
    }
    Items items;
    if (!replyIs(reply, "aoao") || !take(reply.arguments().at(0), items.unlocked) ||
        !take(reply.arguments().at(1), items.locked)) {
        *error = text("unexpected answer to SearchItems");
        co_return std::nullopt;
    }
    // Each list is cut separately, so at most 64 entries are handled in one go.
    items.unlocked = items.unlocked.mid(0, kMaxItems);
    items.locked = items.locked.mid(0, kMaxItems);
    co_return items;
}

// Searches, unlocks where needed and searches again. read() is content with one unlocked entry,
// while remove() sets `unlockAll` because every match has to go.
QCoro::Task<std::optional<SecretServiceClient::Items>>
SecretServiceClient::findItems(QString key, bool unlockAll, QString* error)
{
    auto items = co_await search(key, error);
    // With one unlocked and two locked entries, a read returns here without disturbing the user,
    // and a removal goes on to unlock the two.
    if (!items || items->locked.isEmpty() || (!unlockAll && !items->unlocked.isEmpty()))
        co_return items;
    const bool unlocked = co_await unlock(items->locked, error);
    if (!unlocked)
        co_return std::nullopt;
    // The first lists are out of date after unlocking. An entry may still be locked in the new
    // ones, which the callers deal with.
    co_return co_await search(key, error);
}

// Shows a prompt and waits for the user. None covers a prompt that could not be shown, was
// dismissed or was not answered in time, with the reason in `*error`.
QCoro::Task<std::optional<QDBusVariant>> SecretServiceClient::prompt(QDBusObjectPath path,
                                                                     QString* error)
{
    PromptWatch watch;
    // Subscribed before the prompt is shown, as a quick answer could otherwise arrive unheard.
    if (!m_bus.connect(kDestination, path.path(), kPromptInterface, text("Completed"), &watch,
                       SLOT(onCompleted(bool, QDBusVariant)))) {
        *error = text("cannot follow the prompt");
        co_return std::nullopt;
    }
    // Declared after `watch`, so the subscription ends while that object still exists, whichever
    // way the function returns.
    const auto disconnect = qScopeGuard([&] {
        m_bus.disconnect(kDestination, path.path(), kPromptInterface, text("Completed"), &watch,
                         SLOT(onCompleted(bool, QDBusVariant)));
    });
    const QDBusMessage shown =
        co_await call(m_bus, method(path.path(), kPromptInterface, text("Prompt"), QString()));
    if (shown.type() != QDBusMessage::ReplyMessage) {
        *error = errorText(shown);
        co_return std::nullopt;
    }
    // Completed can arrive while the reply to Prompt is still awaited; there is then nothing left
    // to wait for.
    if (!watch.completed) {
        // A prompt nobody answers is withdrawn, so that nothing is left waiting on it.
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [&watch] { watch.done.open(); });
        timer.start(m_promptTimeoutMs);
        co_await watch.done.wait();
        // The latch is open but no signal came, so it was the timer that opened it.
        if (!watch.completed) {
            m_bus.call(method(path.path(), kPromptInterface, text("Dismiss")), QDBus::NoBlock);
            *error = text("the prompt was not answered");
            co_return std::nullopt;
        }
    }
    if (watch.dismissed) {
        *error = text("the prompt was dismissed");
        co_return std::nullopt;
    }
    co_return watch.result;
}

// True when no prompt was needed or the user completed it. The reply's list of unlocked objects is
// not consulted; findItems() searches again instead.
QCoro::Task<bool> SecretServiceClient::unlock(QList<QDBusObjectPath> objects, QString* error)
{
    const QDBusMessage reply =
        co_await call(m_bus, method(kServicePath, kServiceInterface, text("Unlock"), objects));
    if (reply.type() != QDBusMessage::ReplyMessage) {
        *error = errorText(reply);
        co_return false;
    }
    if (!replyIs(reply, "aoo")) {
        *error = text("unexpected answer to Unlock");
        co_return false;
    }
    const auto promptPath = reply.arguments().at(1).value<QDBusObjectPath>();
    if (promptPath.path() == kNoPrompt)
        co_return true;
    const auto answered = co_await prompt(promptPath, error);
    co_return answered.has_value();
}

// Gives the keyring for new entries: the one with the alias "default", created if there is none
// and unlocked if it is locked. Only write() needs it, as the other operations search the whole
// service.
QCoro::Task<std::optional<QDBusObjectPath>> SecretServiceClient::defaultCollection(QString* error)
{
    const QDBusMessage alias = co_await call(
        m_bus, method(kServicePath, kServiceInterface, text("ReadAlias"), text("default")));
    if (alias.type() != QDBusMessage::ReplyMessage) {
        *error = errorText(alias);
        co_return std::nullopt;
    }
    if (!replyIs(alias, "o")) {
        *error = text("unexpected answer to ReadAlias");
        co_return std::nullopt;
    }
    QDBusObjectPath collection = alias.arguments().at(0).value<QDBusObjectPath>();
    if (collection.path() == kNoPrompt) {
        // No default keyring yet: the service asks the user for one, as it does for any program.
        const QDBusMessage made = co_await call(m_bus, createCollectionCall());
        if (made.type() != QDBusMessage::ReplyMessage) {
            *error = errorText(made);
            co_return std::nullopt;
        }
        if (!replyIs(made, "oo")) {
            *error = text("unexpected answer to CreateCollection");
            co_return std::nullopt;
        }
        // Either the keyring exists at once and the prompt path is "/", or a prompt comes first
        // and the keyring's path is in its result.
        collection = made.arguments().at(0).value<QDBusObjectPath>();
        const auto promptPath = made.arguments().at(1).value<QDBusObjectPath>();
        if (promptPath.path() != kNoPrompt) {
            const auto result = co_await prompt(promptPath, error);
            if (!result)
                co_return std::nullopt;
            collection = result->variant().value<QDBusObjectPath>();
        }
        // Also catches a prompt result that is no object path, since the conversion then gives an
        // empty one.
        if (collection.path().isEmpty() || collection.path() == kNoPrompt) {
            *error = text("no keyring was made");
            co_return std::nullopt;
        }
        co_return collection;
    }
    const QDBusMessage locked =
        co_await call(m_bus, method(collection.path(), kPropertiesInterface, text("Get"),
                                    kCollectionInterface, text("Locked")));
    if (locked.type() != QDBusMessage::ReplyMessage) {
        *error = errorText(locked);
        co_return std::nullopt;
    }
    // A reply without a usable value reads as not locked, because value(0) and the conversions
    // after it fall back to false.
    if (locked.arguments().value(0).value<QDBusVariant>().variant().toBool()) {
        QList<QDBusObjectPath> toUnlock;
        toUnlock.append(collection);
        const bool unlocked = co_await unlock(toUnlock, error);
        if (!unlocked)
            co_return std::nullopt;
    }
    co_return collection;
}

// Opens the session, finds an entry, fetches its secret and decrypts it. The session comes first
// because GetSecret must name the one whose key the service is to use. The error returns set only
// `error` and keep the status of a fresh Result.
QCoro::Task<SecretServiceClient::Result> SecretServiceClient::read(QString key)
{
    const auto self = shared_from_this(); // the caller may stop waiting; this finishes anyway
    Result out;
    const QString failure = co_await ensureSession();
    if (!failure.isEmpty()) {
        out.error = failure;
        co_return out;
    }
    // One unlocked entry is enough to read.
    const auto items = co_await findItems(key, false, &out.error);
    if (!items)
        co_return out;
    if (items->unlocked.isEmpty()) {
        // An entry that is still locked is a failure and not NotFound, so that callers do not take
        // a locked keyring for an absent entry.
        out.status = items->locked.isEmpty() ? Status::NotFound : Status::Failed;
        if (!items->locked.isEmpty())
            out.error = text("the entry stayed locked");
        co_return out;
    }
    const QDBusObjectPath item = items->unlocked.first();
    const QDBusMessage reply = co_await call(
        m_bus, method(item.path(), kItemInterface, text("GetSecret"), m_session->path));
    if (reply.type() != QDBusMessage::ReplyMessage) {
        out.error = errorText(reply);
        co_return out;
    }
    WireSecret secret;
    if (!replyIs(reply, "(oayays)") || !take(reply.arguments().at(0), secret)) {
        out.error = text("unexpected answer to GetSecret");
        co_return out;
    }
    std::optional<QByteArray> plain = decrypt(m_session->cipher, secret.parameters, secret.value);
    wipe(secret.value);
    if (!plain) {
        out.error = text("the secret could not be decrypted");
        co_return out;
    }
    // Entries QtKeychain wrote from binary data are base64; ours are always text.
    const QDBusMessage type =
        co_await call(m_bus, method(item.path(), kPropertiesInterface, text("Get"), kItemInterface,
                                    text("Attributes")));
    StringMap attributes;
    // A failed lookup is tolerated: the map stays empty and the value is taken as plain text.
    if (type.type() == QDBusMessage::ReplyMessage && !type.arguments().isEmpty())
        take(type.arguments().at(0).value<QDBusVariant>().variant(), attributes);
    if (attributes.value(text("type")) == text("base64")) {
        QByteArray decoded = QByteArray::fromBase64(*plain);
        // Wiped before the assignment, which would otherwise release the old buffer with its
        // contents intact.
        wipe(*plain);
        *plain = std::move(decoded);
    }
    // Bytes that are not valid UTF-8 become replacement characters; the read still succeeds.
    out.value = QString::fromUtf8(*plain);
    wipe(*plain);
    out.status = Status::Ok;
    co_return out;
}

// Makes sure of the session and the keyring first, both of which can fail or wait for the user,
// and only then pads, encrypts and stores the value.
QCoro::Task<SecretServiceClient::Result> SecretServiceClient::write(QString key, QString value)
{
    // Keeps the client alive until this finishes, as in read().
    const auto self = shared_from_this();
    Result out;
    const QString failure = co_await ensureSession();
    if (!failure.isEmpty()) {
        out.error = failure;
        co_return out;
    }
    const auto collection = co_await defaultCollection(&out.error);
    if (!collection)
        co_return out;

    QByteArray plain = value.toUtf8();
    // Between 1 and 16 bytes are added: 20 bytes get 12 and become 32, while 16 bytes get a full
    // block of 16, so that decrypt() always finds padding to remove.
    const int pad = 16 - int(plain.size() % 16);
    plain.append(QByteArray(pad, char(pad)));
    // A new IV for each write keeps equal values from giving equal ciphertext. It is no secret and
    // travels beside the sealed value.
    const QByteArray iv = randomBytes(16);
    QByteArray sealed(plain.size(), '\0');
    // Nothing is awaited between the reset and the encryption, so no other operation can change
    // the IV of the shared handle in between.
    gcry_cipher_reset(m_session->cipher.handle);
    const bool encrypted =
        gcry_cipher_setiv(m_session->cipher.handle, iv.constData(), 16) == 0 &&
        gcry_cipher_encrypt(m_session->cipher.handle, sealed.data(), size_t(sealed.size()),
                            plain.constData(), size_t(plain.size())) == 0;
    wipe(plain);
    if (!encrypted) {
        out.error = text("the secret could not be encrypted");
        co_return out;
    }
    const QDBusMessage reply = co_await call(
        m_bus, createItemCall(*collection, m_session->path, iv, sealed, m_service, key));
    wipe(sealed);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        out.error = errorText(reply);
        co_return out;
    }
    if (!replyIs(reply, "oo")) {
        out.error = text("unexpected answer to CreateItem");
        co_return out;
    }
    const auto promptPath = reply.arguments().at(1).value<QDBusObjectPath>();
    // With a prompt pending the entry is not stored yet; the write counts as done only when the
    // user has completed it.
    if (promptPath.path() != kNoPrompt) {
        const auto answered = co_await prompt(promptPath, &out.error);
        if (!answered)
            co_return out;
    }
    out.status = Status::Ok;
    co_return out;
}

// Deletes each matching entry in turn and stops at the first failure. Entries deleted before that
// stay deleted, and another call would go on with the rest.
QCoro::Task<SecretServiceClient::Result> SecretServiceClient::remove(QString key)
{
    const auto self = shared_from_this();
    Result out;
    const auto items = co_await findItems(key, true, &out.error);
    if (!items)
        co_return out;
    // Entries that stayed locked are tried too, since Delete can bring up a prompt of its own.
    const QList<QDBusObjectPath> all = items->unlocked + items->locked;
    if (all.isEmpty()) {
        // Nothing matched; whether that counts as success is left to the caller.
        out.status = Status::NotFound;
        co_return out;
    }
    for (const QDBusObjectPath& item : all) {
        const QDBusMessage reply =
            co_await call(m_bus, method(item.path(), kItemInterface, text("Delete")));
        if (reply.type() != QDBusMessage::ReplyMessage) {
            out.error = errorText(reply);
            co_return out;
        }
        // value(0) copes with a reply that has no arguments: the path is then empty and is treated
        // like "/", as no prompt.
        const auto promptPath = reply.arguments().value(0).value<QDBusObjectPath>();
        if (promptPath.path() != kNoPrompt && !promptPath.path().isEmpty()) {
            const auto answered = co_await prompt(promptPath, &out.error);
            if (!answered)
                co_return out;
        }
    }
    out.status = Status::Ok;
    co_return out;
}

} // namespace velmora::backend

#include "secretservice.moc"
