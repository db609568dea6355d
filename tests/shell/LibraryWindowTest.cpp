// The library tab of the real program, signed in, on an X server of the test's own with the
// stand-in site, driven with the mouse and keyboard as a user drives it: the list, a search, a
// filter, a track's sheet, a file of the music folder played, and deleting the account with a
// session the site no longer knows. Each state is photographed into build/screenshots/.
#include "ProgramWindowTest.h"
#include "SessionStore.h"

#include <QDir>
#include <QJsonArray>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace ShellTest;

// The window is made 1280 x 800; these are the places a user clicks in it (the header of the
// library starts under the toolbar, the first row is the seed's first track).
const QPoint kLibraryTab(691, 765);
const QPoint kSearchField(970, 112);
const QPoint kOwnedSegment(573, 112);
const QPoint kAllSegment(403, 112);
const QPoint kClearSearch(1073, 112);
const QPoint kFirstRowText(600, 228);
const QPoint kSheetPlay(498, 190);
const QPoint kAccountMenu(1210, 61);
const QPoint kDeleteEntry(1145, 181);
const QPoint kConfirmDelete(540, 451);
const QPoint kAlertOK(767, 444);

// Mean brightness (0 to 255) of a band of a picture: a modal dialog dims what lies around it.
double brightness(const QImage &image, const QRect &band)
{
    double sum = 0;
    int count = 0;
    for (int y = band.top(); y <= band.bottom(); y += 4)
        for (int x = band.left(); x <= band.right(); x += 4, ++count)
            sum += qGray(image.pixel(x, y));
    return count ? sum / count : 0;
}

class LibraryWindow : public ProgramWindowTest {
protected:
    void SetUp() override
    {
        ProgramWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_site.reseed(DevSiteProcess::exampleSeed(m_site.baseUrl())));
        signIn(QStringLiteral("dev-token-ada"));
    }

    // Requests the site answered for `path`; with `query` given, only those whose query holds
    // each of its items ("" for none at all).
    int requests(const QString &method, const QString &path, const QString &query = QString())
    {
        int count = 0;
        for (const QJsonValue &value : m_site.requestLog()) {
            const QJsonObject entry = value.toObject();
            if (entry.value(QStringLiteral("method")).toString() != method
                || entry.value(QStringLiteral("path")).toString() != path)
                continue;
            const QString sent = entry.value(QStringLiteral("query")).toString();
            bool matches = query.isNull() || (query.isEmpty() && sent.isEmpty());
            if (!query.isEmpty()) {
                const QStringList items = sent.split(QLatin1Char('&'));
                matches = true;
                for (const QString &item : query.split(QLatin1Char('&')))
                    matches = matches && items.contains(item);
            }
            count += matches ? 1 : 0;
        }
        return count;
    }

};

} // namespace

TEST_F(LibraryWindow, BrowseSearchFilterOpenPlayAFileAndDeleteWithAnExpiredSession)
{
    // A file of the seed's first track in the music folder the companion serves.
    const QString folder = m_home.documents() + QStringLiteral("/Murvane/New Order");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(run(QStringLiteral("ffmpeg"), { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                  QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=330:duration=60"),
                  folder + QStringLiteral("/Blue Monday.mp3") },
                  m_env, 60000),
        0);

    ASSERT_NE(startProgram({}, QSize(1280, 800)), 0u);
    ASSERT_EQ(m_frame.size(), QSize(1280, 800));

    click(kLibraryTab);
    ASSERT_TRUE(QTest::qWaitFor([&] { return requests("GET", "/api/tracks") >= 1 && requests("GET", "/api/stats") >= 1; }, 10000))
        << "the signed-in library tab loads the library";
    const QImage list = shoot(QStringLiteral("window-library-list"));

    click(kSearchField);
    run(QStringLiteral("xdotool"), { QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("daft") },
        m_env, 5000);
    EXPECT_TRUE(QTest::qWaitFor([&] { return requests("GET", "/api/tracks", "search=daft") == 1; }, 5000))
        << "typing searches once the keys settle";
    click(kOwnedSegment);
    EXPECT_TRUE(QTest::qWaitFor([&] { return requests("GET", "/api/tracks", "status=OWNED&search=daft") == 1; }, 5000));
    shoot(QStringLiteral("window-library-search-owned"));
    click(kClearSearch);
    click(kAllSegment);
    EXPECT_TRUE(QTest::qWaitFor([&] { return requests("GET", "/api/tracks", "") >= 2; }, 5000));
    QTest::qWait(800);

    // The first track's sheet, and its file played from the music folder.
    click(kFirstRowText);
    EXPECT_TRUE(QTest::qWaitFor([&] { return requests("GET", "/api/tracks/trk-1/buy-links") >= 1; }, 5000)) << "the sheet loads the buy links";
    shoot(QStringLiteral("window-library-sheet"));
    click(kSheetPlay);
    EXPECT_TRUE(QTest::qWaitFor([&] { return playsSound(); }, 15000)) << "the file of the music folder plays";
    EXPECT_EQ(requests("GET", "/search"), 0) << "a file of the folder, not a preview";
    shoot(QStringLiteral("window-library-sheet-playing"));
    pressKey(m_env, QStringLiteral("Return"));
    QTest::qWait(500);

    // The site no longer knows the session when the account is deleted.
    ASSERT_TRUE(m_site.cannedReply(QJsonObject { { QStringLiteral("method"), QStringLiteral("DELETE") },
        { QStringLiteral("path"), QStringLiteral("/api/me") }, { QStringLiteral("status"), 401 },
        { QStringLiteral("body"), QJsonObject { { QStringLiteral("error"), QStringLiteral("Not signed in.") } } } }));
    click(kAccountMenu);
    QTest::qWait(500);
    click(kDeleteEntry);
    QTest::qWait(500);
    shoot(QStringLiteral("window-library-delete-confirm"));
    click(kConfirmDelete);
    EXPECT_TRUE(QTest::qWaitFor([&] { return requests("DELETE", "/api/me") == 1; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !SessionStore::token().has_value(); }, 5000)) << "the expired session signs out";
    const QImage alert = shoot(QStringLiteral("window-library-delete-failed"));
    // The alert is modal: the window around it is dimmed, although the sign-out replaced the
    // library (and its account menu) by the sign-in card.
    const QRect margin(20, 300, 200, 300);
    EXPECT_LT(brightness(alert, margin), brightness(list, margin) - 40) << "no alert over the window";
    click(kAlertOK);
    const QImage after = shoot(QStringLiteral("window-library-signed-out"));
    EXPECT_GT(brightness(after, margin), brightness(list, margin) - 20) << "OK closes the alert";

    const QString output = QString::fromUtf8(m_app.readAll());
    for (const char *fault : { "Binding loop", "TypeError", "ReferenceError", "Unable to assign" })
        EXPECT_FALSE(output.contains(QLatin1String(fault))) << "the views reported a fault:\n" << output.toStdString();
}
