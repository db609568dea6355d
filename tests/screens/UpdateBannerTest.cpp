// The update banner's and the manual check's texts and buttons, and the alert's hand-over
// between the update model and the window's dialog.
#include "UpdateAlert.h"
#include "UpdateBannerPresenter.h"
#include "UpdateError.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

using CheckResult = AppUpdateModel::CheckResult;

// Both tables below use these two offers. Their versions differ, so a text with 2.4 or 3.0 in it
// shows which offer it was built from.
const AppUpdateOffer kDirect =
    AppUpdateOffer::direct({QStringLiteral("2.4"), QStringLiteral("7"), QString(), QString()});
const AppUpdateOffer kStore = AppUpdateOffer::store(QStringLiteral("3.0"), QUrl(QStringLiteral("https://apps.example/m")));

// The rows pin an order of precedence: progress hides everything else, a problem comes next, and a
// bare offer shows only when neither is set. With a problem, the offer decides only the buttons: a
// direct one gives "Update", a store one "Open Store", and none leaves a single "OK".
TEST(UpdateBanner, WhatItShowsForEachState)
{
    using Content = UpdateBannerPresenter::Content;
    // This goes in as the progress and is expected back unchanged as the headline, so the ellipsis
    // (U+2026) belongs to the input.
    const QString installing = QStringLiteral("Installing Murvane 2.4") + QChar(0x2026);
    const QString problem = QStringLiteral("the update server did not answer");
    struct Row {
        const char *name;
        std::optional<AppUpdateOffer> offer;
        std::optional<QString> progress;
        std::optional<QString> problem;
        Content expected;
    };
    // The first row sets all three inputs at once, which proves that a running install beats both
    // the problem and the offer and leaves no button to press.
    const Row rows[] = {
        {"installing", kDirect, installing, problem, {installing, true, QString(), QString()}},
        {"installing without offer", std::nullopt, installing, std::nullopt, {installing, true, QString(), QString()}},
        {"problem with offer", kDirect, std::nullopt, problem, {problem, false, QStringLiteral("Update"), QStringLiteral("Not now")}},
        {"problem with store offer", kStore, std::nullopt, problem,
         {problem, false, QStringLiteral("Open Store"), QStringLiteral("Not now")}},
        {"problem alone", std::nullopt, std::nullopt, problem, {problem, false, QString(), QStringLiteral("OK")}},
        {"direct offer", kDirect, std::nullopt, std::nullopt,
         {QStringLiteral("Murvane 2.4 is available"), false, QStringLiteral("Update"), QStringLiteral("Not now")}},
        {"store offer", kStore, std::nullopt, std::nullopt,
         {QStringLiteral("Murvane 3.0 is available"), false, QStringLiteral("Open Store"), QStringLiteral("Not now")}},
        {"nothing", std::nullopt, std::nullopt, std::nullopt, {}},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, and the trace puts the row's name in the
    // failure.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(UpdateBannerPresenter::content(row.offer, row.progress, row.problem), row.expected);
    }
}

// Button order matters here: the accepting button comes first in both offer rows, and the flow
// test below accepts by answering with index 0.
TEST(UpdateAlert, TextsAndButtonsForEachOutcome)
{
    using Content = UpdateAlert::Content;
    struct Row {
        const char *name;
        CheckResult result;
        Content expected;
    };
    const Row rows[] = {
        {"up to date", CheckResult::upToDate(QStringLiteral("1.4")),
         {QStringLiteral("Murvane is up to date (1.4)."), QString(), {QStringLiteral("OK")}}},
        {"developer", CheckResult::developerBuild(),
         {QStringLiteral("Updates are off in developer builds."), QString(), {QStringLiteral("OK")}}},
        {"unreachable", CheckResult::unreachable(),
         {QStringLiteral("Couldn't reach the update server. Try again later."), QString(), {QStringLiteral("OK")}}},
        {"store offer", CheckResult::offered(kStore),
         {QStringLiteral("Murvane 3.0 is on the App Store"), QStringLiteral("The App Store page of Murvane opens."),
          {QStringLiteral("Open the App Store"), QStringLiteral("Not now")}}},
        {"direct offer", CheckResult::offered(kDirect),
         {QStringLiteral("Update to Murvane 2.4?"), QStringLiteral("Murvane downloads the new version, quits and opens it again."),
          {QStringLiteral("Update and restart"), QStringLiteral("Not now")}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(UpdateAlert::content(row.result), row.expected);
    }
}

// A manifest that offers 2.4 to a running 1.4.
class OneManifest : public UpdateTransport
{
public:
    QCoro::Task<QByteArray> fetch(QUrl, qint64) override
    {
        // 2.4 is newer than the 1.4 that SetUp gives as the running version, so a check against
        // this manifest ends in an offer.
        co_return QByteArray(R"({"version": "2.4", "build": "7", "minimumOS": ""})");
    }
    QCoro::Task<qint64> download(QUrl, int, qint64) override
    {
        throw UpdateRequestError(1, QStringLiteral("Connection refused"));
        // Never reached, but a co_return makes this function a coroutine. Without it the exception
        // would leave the call itself instead of being stored in the task and rethrown to whoever
        // awaits it.
        co_return 0;
    }
};

class CountingInstaller : public AppInstalling
{
public:
    int installs = 0;
    // Counts the call before failing, so a test can tell an install that was tried and failed from
    // one that never began. The error's text is what the banner later shows as its headline.
    QCoro::Task<> install(UpdateNote, UpdateTransport &) override
    {
        ++installs;
        throw UpdateError::damagedDownload(QStringLiteral("the download could not be unpacked"));
        co_return;
    }
    void cancelPendingSwap() override {}
    std::optional<QString> takeFailedOutcome() override { return std::nullopt; }
};

class UpdateAlertFlow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppUpdateModel::Setup setup;
        setup.distribution = Distribution::direct;
        setup.transport = std::make_unique<OneManifest>();
        setup.current = {QStringLiteral("1.4"), QStringLiteral("1")};
        auto counting = std::make_shared<CountingInstaller>();
        // A plain pointer for reading the count. The local shared_ptr ends with SetUp, so the
        // pointer stays good only as long as the model keeps the installer.
        installer = counting.get();
        setup.installer = counting;
        model = std::make_unique<AppUpdateModel>(std::move(setup));
    }

    std::unique_ptr<AppUpdateModel> model;
    CountingInstaller *installer = nullptr;
};

TEST_F(UpdateAlertFlow, FirstButtonAcceptsAndNotNowLeavesTheOfferToTheBanner)
{
    // All three passes share one model, so the order counts: 1 and -1 leave the offer standing,
    // and 0 comes last because its failed install leaves the problem that the dismissal after the
    // loop has to clear.
    for (int chosen : {1, -1, 0}) {
        SCOPED_TRACE(chosen);
        UpdateAlert alert;
        alert.setModel(model.get());
        UpdateBannerPresenter banner;
        banner.setModel(model.get());
        // Connected before the check starts, because waitFor below blocks this function and the
        // answer has to come from inside the signal. The isOpen test skips changes signalled while
        // the alert is closed.
        QObject::connect(&alert, &UpdateAlert::contentChanged, &alert, [&] {
            if (alert.isOpen()) {
                EXPECT_EQ(alert.messageText(), QStringLiteral("Update to Murvane 2.4?"));
                alert.answer(chosen);
            }
        });
        // The count runs on across passes, so only the difference is compared: it stays 0 for 1
        // and -1, then goes from 0 to 1 for 0.
        const int before = installer->installs;
        QCoro::waitFor(model->checkNowTask());
        EXPECT_FALSE(alert.isOpen());
        EXPECT_EQ(installer->installs - before, chosen == 0 ? 1 : 0);
        if (chosen == 0) {
            // The failed install shows in the banner, with "Update" to try again.
            EXPECT_EQ(banner.headline(), QStringLiteral("the download could not be unpacked"));
            EXPECT_EQ(banner.acceptTitle(), QStringLiteral("Update"));
        } else {
            EXPECT_EQ(banner.headline(), QStringLiteral("Murvane 2.4 is available"));
            EXPECT_EQ(banner.dismissTitle(), QStringLiteral("Not now"));
        }
    }

    // A new presenter on the same model still meets the last pass's failure, and one dismissal
    // must clear both the problem and the offer from the model.
    UpdateBannerPresenter banner;
    banner.setModel(model.get());
    banner.dismiss();
    EXPECT_FALSE(banner.shown());
    EXPECT_FALSE(model->hasOffer());
    EXPECT_FALSE(model->hasProblem());
}

TEST_F(UpdateAlertFlow, WithoutAnAlertTheManualCheckStillChecks)
{
    {
        // The alert is destroyed before the check begins, so the model has to cope with one that
        // came and went: the check must finish with nobody to answer, keep the offer and install
        // nothing.
        UpdateAlert alert;
        alert.setModel(model.get());
    }
    QCoro::waitFor(model->checkNowTask());
    EXPECT_TRUE(model->hasOffer());
    EXPECT_EQ(installer->installs, 0);
}

} // namespace
