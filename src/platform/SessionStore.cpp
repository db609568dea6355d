// libsecret pulls in GLib headers that use "signals" as a name; include them before any Qt header.
#include <libsecret/secret.h>

#include "SessionStore.h"

#include <QPromise>
#include <QStringDecoder>
#include <QThreadPool>

#include <memory>

namespace {

// Describes the item to libsecret. The static keeps the returned pointer valid for every call, and
// the zeroed remainder of the attribute array ends the list. kService is both the schema name and
// the "service" value, so changing it makes items stored earlier impossible to find.
const SecretSchema *sessionSchema()
{
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = SessionStore::kService;
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0].name = "service";
        s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        s.attributes[1].name = "account";
        s.attributes[1].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return s;
    }();
    return &schema;
}

// The attributes that identify the one item, built afresh for every operation.
GHashTable *baseQuery()
{
    // The table has no free functions: its keys and values are constants, and unref releases the
    // table alone.
    GHashTable *attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char *>("service"), const_cast<char *>(SessionStore::kService));
    g_hash_table_insert(attributes, const_cast<char *>("account"), const_cast<char *>(SessionStore::kAccount));
    return attributes;
}

// Deletes the item; true when no error was reported (a missing item is no error).
bool clearItem()
{
    GHashTable *attributes = baseQuery();
    GError *error = nullptr;
    secret_password_clearv_sync(sessionSchema(), attributes, nullptr, &error);
    g_hash_table_unref(attributes);
    if (error) {
        g_error_free(error);
        return false;
    }
    return true;
}

// One worker thread: keyring calls run in the order they were asked for.
QThreadPool &storeWorker()
{
    static QThreadPool pool;
    static const bool configured = [] {
        // The call order rests on this limit; with a second thread a read could overtake the write
        // queued before it.
        pool.setMaxThreadCount(1);
        pool.setObjectName(QStringLiteral("murvane.session"));
        return true;
    }();
    Q_UNUSED(configured);
    return pool;
}

template<typename T, typename Work>
QFuture<T> runOnWorker(Work work)
{
    // QPromise can only be moved, so a shared pointer lets a copyable task carry it and keeps it
    // alive after this function returns.
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    storeWorker().start([promise, work = std::move(work)]() mutable {
        promise->addResult(work());
        promise->finish();
    });
    return future;
}

} // namespace

std::optional<QString> SessionStore::token()
{
    GHashTable *attributes = baseQuery();
    GError *error = nullptr;
    // A null value without an error means that no such item exists; both cases read as no token.
    SecretValue *value = secret_password_lookupv_binary_sync(sessionSchema(), attributes, nullptr, &error);
    g_hash_table_unref(attributes);
    if (error) {
        g_error_free(error);
        if (value)
            secret_value_unref(value);
        return std::nullopt;
    }
    if (!value)
        return std::nullopt;

    gsize length = 0;
    const gchar *bytes = secret_value_get(value, &length);
    // Stateless makes a character cut off at the end count as an error instead of being held for a
    // next call. The decoding happens on assignment to the QString, so hasError() is asked after
    // it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(bytes, qsizetype(length)));
    const bool valid = !decoder.hasError();
    // The bytes belong to the value, so it is released only once they are decoded.
    secret_value_unref(value);
    if (!valid)
        return std::nullopt;
    return text;
}

bool SessionStore::setToken(const std::optional<QString> &token)
{
    const bool cleared = clearItem();
    // Without a token the removal is the whole task, and its result is the answer.
    if (!token)
        return cleared;

    const QByteArray bytes = token->toUtf8();
    SecretValue *value = secret_value_new(bytes.constData(), bytes.size(), "text/plain");
    GHashTable *attributes = baseQuery();
    GError *error = nullptr;
    const gboolean stored = secret_password_storev_binary_sync(
        sessionSchema(), attributes, SECRET_COLLECTION_DEFAULT, "Murvane session", value, nullptr, &error);
    g_hash_table_unref(attributes);
    secret_value_unref(value);
    if (error) {
        g_error_free(error);
        return false;
    }
    return stored;
}

QFuture<std::optional<QString>> SessionStore::readToken()
{
    return runOnWorker<std::optional<QString>>([] { return token(); });
}

QFuture<bool> SessionStore::writeToken(std::optional<QString> token)
{
    // The task owns its token, so the caller's string need not outlive the call.
    return runOnWorker<bool>([token = std::move(token)] { return setToken(token); });
}
