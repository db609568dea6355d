// libsecret's GLib headers use "signals" as a name; include them before any Qt header.
#include <libsecret/secret.h>

#include "PlatformTestSupport.h"
#include "SessionStore.h"

#include <QTemporaryDir>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFutureWatcher>
#include <QProcessEnvironment>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using PlatformTestSupport::ensureApplication;

// Describes items the way storeRawBytes() needs them: named after the service, with the two text
// attributes that itemCount() searches by.
const SecretSchema *schema()
{
    static const SecretSchema s = [] {
        // Zeroing the struct matters: libsecret stops reading the attributes at the first one
        // without a name, here index 2.
        SecretSchema value{};
        value.name = SessionStore::kService;
        value.flags = SECRET_SCHEMA_NONE;
        value.attributes[0].name = "service";
        value.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        value.attributes[1].name = "account";
        value.attributes[1].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return value;
    }();
    return &s;
}

// How many items of the session's service and account the keyring holds, found without the
// store's own code (any schema).
int itemCount()
{
    // The table gets no destroy functions, so it only borrows the constants and unref frees
    // nothing but the table. That also makes the const_casts harmless, since nothing writes
    // through them.
    GHashTable *attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char *>("service"), const_cast<char *>(SessionStore::kService));
    g_hash_table_insert(attributes, const_cast<char *>("account"), const_cast<char *>(SessionStore::kAccount));
    GError *error = nullptr;
    // Without SECRET_SEARCH_ALL the search stops at one match, and a duplicate item would still
    // count as 1.
    GList *items = secret_password_searchv_sync(nullptr, attributes,
                                                SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK), nullptr,
                                                &error);
    g_hash_table_unref(attributes);
    if (error) {
        ADD_FAILURE() << "keyring search failed: " << error->message;
        g_error_free(error);
        // -1 can never equal the 0 or 1 a test expects, so a failed search is not mistaken for an
        // empty keyring.
        return -1;
    }
    const int count = int(g_list_length(items));
    g_list_free_full(items, g_object_unref);
    return count;
}

// Puts bytes into the keyring under the store's own attributes while bypassing setToken(), which
// takes only a QString and so could not produce malformed text.
bool storeRawBytes(const QByteArray &bytes)
{
    SecretValue *value = secret_value_new(bytes.constData(), bytes.size(), "application/octet-stream");
    GError *error = nullptr;
    // The attributes are name and value pairs in a variable argument list; the final nullptr ends
    // it and must stay last.
    const gboolean ok = secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, "raw", value, nullptr,
                                                          &error, "service", SessionStore::kService, "account",
                                                          SessionStore::kAccount, nullptr);
    secret_value_unref(value);
    if (error)
        g_error_free(error);
    return ok;
}

// Each test in the parent process starts and ends with the session's item deleted, so the counts
// of 0 and 1 do not depend on test order. A child skips both steps, because it runs without a
// keyring and the deletion in SetUp() would fail there.
class SessionStoreKeyring : public testing::Test
{
protected:
    void SetUp() override
    {
        ensureApplication();
        if (!PlatformTestSupport::isChild()) {
            // A fatal failure in SetUp() makes GoogleTest skip the test body, so an unreachable
            // keyring gives this one message rather than a series of misleading ones.
            ASSERT_TRUE(SessionStore::setToken(std::nullopt)) << "the test keyring does not answer";
        }
    }
    void TearDown() override
    {
        if (!PlatformTestSupport::isChild())
            SessionStore::setToken(std::nullopt);
    }
};

// Walks one item through its life, checking after each step both what the store reads back and
// what the independent search counts: 0, 1, still 1 after the second write, then 0.
TEST_F(SessionStoreKeyring, WritesReadsReplacesAndDeletesTheOneItem)
{
    EXPECT_EQ(SessionStore::token(), std::nullopt);
    EXPECT_EQ(itemCount(), 0);

    ASSERT_TRUE(SessionStore::setToken(QStringLiteral("first-token")));
    EXPECT_EQ(SessionStore::token(), QStringLiteral("first-token"));
    EXPECT_EQ(itemCount(), 1);

    // Characters outside ASCII show that the text survives the conversion to stored bytes and
    // back.
    ASSERT_TRUE(SessionStore::setToken(QStringLiteral("second-tøken ✓")));
    EXPECT_EQ(SessionStore::token(), QStringLiteral("second-tøken ✓"));
    EXPECT_EQ(itemCount(), 1) << "a write must replace the older item, not add one";

    ASSERT_TRUE(SessionStore::setToken(std::nullopt));
    EXPECT_EQ(SessionStore::token(), std::nullopt);
    EXPECT_EQ(itemCount(), 0);

    // Deleting when nothing is stored is no failure.
    EXPECT_TRUE(SessionStore::setToken(std::nullopt));
}

// An empty token and a missing one are different answers: the optional must hold a value, and that
// value must have no characters.
TEST_F(SessionStoreKeyring, KeepsAnEmptyTokenAsEmptyText)
{
    ASSERT_TRUE(SessionStore::setToken(QString()));
    const std::optional<QString> token = SessionStore::token();
    ASSERT_TRUE(token.has_value());
    EXPECT_TRUE(token->isEmpty());
}

TEST_F(SessionStoreKeyring, ReadsBytesThatAreNotUtf8AsNoToken)
{
    // The bytes 0xff and 0xfe never occur in UTF-8, so decoding must fail. The count of 1 then
    // proves that the item is there and that the missing token comes from its content.
    ASSERT_TRUE(storeRawBytes(QByteArray("\xff\xfe\x80 not text", 13)));
    EXPECT_EQ(itemCount(), 1);
    EXPECT_EQ(SessionStore::token(), std::nullopt);
}

TEST_F(SessionStoreKeyring, AsynchronousCallsRunInOrderOffTheCallingThread)
{
    // A write then a read issued at once: the read must see the written token.
    QFuture<bool> written = SessionStore::writeToken(QStringLiteral("async-token"));
    QFuture<std::optional<QString>> read = SessionStore::readToken();
    // Waiting through the event loop lets completions that need it arrive. The futures are asked
    // for results only once finished, because result() would otherwise block this thread.
    ASSERT_TRUE(QTest::qWaitFor([&] { return written.isFinished() && read.isFinished(); }, 20000));
    EXPECT_TRUE(written.result());
    EXPECT_EQ(read.result(), QStringLiteral("async-token"));

    // The same order check for a deletion: a read that overtook it would still return async-token.
    QFuture<bool> cleared = SessionStore::writeToken(std::nullopt);
    QFuture<std::optional<QString>> after = SessionStore::readToken();
    ASSERT_TRUE(QTest::qWaitFor([&] { return cleared.isFinished() && after.isFinished(); }, 20000));
    EXPECT_TRUE(cleared.result());
    EXPECT_EQ(after.result(), std::nullopt);
}

// Without a Secret Service the store reports the failure, reads nothing, and leaves no copy of
// the token anywhere in the home folder.
TEST_F(SessionStoreKeyring, WithoutASecretServiceNothingIsKept)
{
    const QByteArray secret = "token-that-must-not-land-in-a-file";
    // The same body runs in both processes. The child makes the failing calls and returns here;
    // the parent prepares the environment, starts it and then looks through the files it left.
    if (PlatformTestSupport::isChild()) {
        EXPECT_FALSE(SessionStore::setToken(QString::fromLatin1(secret)));
        EXPECT_EQ(SessionStore::token(), std::nullopt);
        return;
    }

    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment changes;
    // The address names a socket inside the fresh folder that nobody creates, so the child cannot
    // connect to a session bus. The home and XDG folders move there too, so that a file written to
    // one of them falls under the search below.
    changes.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + home.filePath(QStringLiteral("no-bus")));
    changes.insert(QStringLiteral("HOME"), home.path());
    changes.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    changes.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    changes.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    QString output;
    EXPECT_EQ(PlatformTestSupport::runInChild(changes, &output), 0) << output.toStdString();

    // Hidden entries are included because settings are often kept in dot files. When the child
    // wrote no file the loop has nothing to check and the test passes.
    QDirIterator files(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains(secret)) << file.fileName().toStdString();
    }
}

} // namespace
