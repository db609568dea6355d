// The update model's paths with a fake transport, a fake installer and a fake clock.
#include "AppUpdateModel.h"
#include "UpdateFakes.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Kind = AppUpdateModel::CheckResult::Kind;

namespace {

// Drives the update model from the outside: a test scripts what the transport will answer, runs a
// check or an acceptance, and reads the offer, the problem and the progress that come of it. The
// fixture's make() hands the fakes over to the model and keeps plain pointers to them, so answers
// can be changed and calls counted while the model works. Tasks that end are driven by run(),
// which blocks until they do. The background loop does not end, so its tests wait for the fake
// clock to record a wait and then fire it to begin the next round.
const QUrl kNote(QStringLiteral("https://updates.example/updates/linux.json"));
const QUrl kLookup(QStringLiteral("https://lookup.example/lookup?bundleId=com.quenharbor.murvane&entity=macSoftware"));
const QUrl kPage(QStringLiteral("https://apps.example/murvane"));

// Builds a manifest by joining text, so the arguments must need no JSON escaping. A null `os`
// leaves the key out altogether, which is how a minimum without a system is made: note("1.5", "1",
// "40") carries minimumOS 40 and no os.
QByteArray note(const char *version, const char *build = "1", const char *minimumOS = "", const char *os = nullptr)
{
    QByteArray text = QByteArray("{\"version\": \"") + version + "\", \"build\": \"" + build + "\", \"minimumOS\": \""
        + minimumOS + "\"";
    if (os)
        text += QByteArray(", \"os\": \"") + os + "\"";
    return text + "}";
}

// A store listing with one result, whose page is kPage. The raw literals end inside the JSON
// strings: the first stops after the quote that opens the version, and the next begins with the
// quote that closes it.
QByteArray lookup(const char *version)
{
    return QByteArray(R"({"resultCount": 1, "results": [{"version": ")") + version + R"(", "trackViewUrl": ")"
        + kPage.toEncoded() + R"("}]})";
}

// Blocks until the task is done while events go on being handled. A task held back by something
// the test does later would never return from here.
template<typename T>
T run(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}
inline void run(QCoro::Task<> task)
{
    QCoro::waitFor(std::move(task));
}

class UpdateModel : public ::testing::Test
{
protected:
    // Each fake's pointer is taken before its owner is moved into the setup. The pointers hold
    // only as long as the model returned, and a second make() replaces them. Without an installer
    // the `installer` pointer keeps what it had, null in a new fixture. The defaults, version 1.4
    // build 10 on debian 12, are what the manifests in the tests are measured against.
    std::unique_ptr<AppUpdateModel> make(Distribution distribution, bool withInstaller = true,
                                         AppVersion::Current current = {QStringLiteral("1.4"), QStringLiteral("10")})
    {
        auto transportOwner = std::make_unique<FakeTransport>();
        auto clockOwner = std::make_unique<FakeClock>();
        transport = transportOwner.get();
        clock = clockOwner.get();
        AppUpdateModel::Setup setup;
        setup.distribution = distribution;
        setup.transport = std::move(transportOwner);
        setup.current = current;
        setup.system = {QStringLiteral("debian"), QStringLiteral("12")};
        if (withInstaller) {
            auto installerOwner = std::make_unique<FakeInstaller>();
            installer = installerOwner.get();
            setup.installer = std::move(installerOwner);
        }
        setup.openStore = [this](const QUrl &url) { opened.append(url); };
        setup.clock = std::move(clockOwner);
        setup.sources.noteURL = kNote;
        setup.sources.storeLookupURL = kLookup;
        // Short, so that the test of an application that does not quit ends soon, yet long enough
        // for that test to see installing() still true right after accept().
        setup.quitGrace = 50ms;
        return std::make_unique<AppUpdateModel>(std::move(setup));
    }

    // The variable belongs to the whole process: a "1" left behind would keep the loop from
    // starting in the tests that follow.
    void TearDown() override { qunsetenv("MURVANE_NO_APP_UPDATE"); }

    FakeTransport *transport = nullptr;
    FakeClock *clock = nullptr;
    FakeInstaller *installer = nullptr;
    QList<QUrl> opened;
};

TEST_F(UpdateModel, DirectCheckOffersOnlyWhatIsNewerAndRunsHere)
{
    struct Case {
        const char *name;
        QByteArray manifest;
        bool offered;
    };
    // The version decides first and the build only between equal versions, so 1.3 build 999 loses
    // to 1.4 build 10 while 1.4 build 11 wins. A minimum counts only when the manifest names this
    // system: debian 13 is above 12 and blocks the offer, but 40 for fedora, or for no system at
    // all, is not compared.
    const Case cases[] = {
        {"newer version", note("1.5"), true},
        {"same version, higher build", note("1.4", "11"), true},
        {"same version and build", note("1.4", "10"), false},
        {"older version, huge build", note("1.3", "999"), false},
        {"minimum above this system", note("1.5", "1", "13", "debian"), false},
        {"minimum met", note("1.5", "1", "12", "debian"), true},
        {"minimum for another system", note("1.5", "1", "40", "fedora"), true},
        {"minimum without a system", note("1.5", "1", "40"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto model = make(Distribution::direct);
        transport->answers[kNote] = c.manifest;
        // True says that the check got a usable answer, not that there is something to offer; the
        // cases without an offer return it too.
        EXPECT_TRUE(run(model->check()));
        EXPECT_EQ(model->hasOffer(), c.offered);
        if (c.offered) {
            EXPECT_EQ(model->offer()->kind, AppUpdateOffer::Kind::direct);
            EXPECT_EQ(model->offer()->note, *UpdateNote::fromJson(c.manifest));
        }
    }
}

TEST_F(UpdateModel, FailedChecksChangeNothingAndSuccessfulOnesReplaceTheOffer)
{
    auto model = make(Distribution::direct);
    transport->answers[kNote] = note("1.5");
    ASSERT_TRUE(run(model->check()));
    ASSERT_TRUE(model->hasOffer());

    // Two failures come from the transport and one from the content: the last manifest is valid
    // JSON but has no minimumOS. Its 1.6 is above the 1.5 on offer, so an offer still at 1.5 shows
    // that the manifest was refused as a whole.
    for (const FakeTransport::Answer &failure :
         {FakeTransport::Answer(UpdateError::badNote(QStringLiteral("the update server did not answer"))),
          FakeTransport::Answer(UpdateRequestError(3, QStringLiteral("Host not found"))),
          FakeTransport::Answer(QByteArray(R"({"version": "1.6", "build": "1"})"))}) {
        transport->answers[kNote] = failure;
        EXPECT_FALSE(run(model->check()));
        EXPECT_EQ(model->offerVersion(), QStringLiteral("1.5"));
    }

    // A newer manifest whose minimum is above this system withdraws the earlier offer.
    transport->answers[kNote] = note("1.6", "1", "99", "debian");
    EXPECT_TRUE(run(model->check()));
    EXPECT_FALSE(model->hasOffer());

    // A dismissed offer comes back with the next successful check.
    transport->answers[kNote] = note("1.5");
    ASSERT_TRUE(run(model->check()));
    model->dismiss();
    EXPECT_FALSE(model->hasOffer());
    ASSERT_TRUE(run(model->check()));
    EXPECT_TRUE(model->hasOffer());
}

TEST_F(UpdateModel, StoreCheckAndAcceptance)
{
    auto model = make(Distribution::store, false);
    transport->answers[kLookup] = lookup("1.4");
    EXPECT_TRUE(run(model->check()));
    EXPECT_FALSE(model->hasOffer()) << "the running version is never offered";

    transport->answers[kLookup] = QByteArray("not json");
    // Unlike an unreadable manifest of a direct build, which makes check() return false. The
    // manual check accordingly reports the running version as up to date, not the store as
    // unreachable.
    EXPECT_TRUE(run(model->check())) << "an unreadable lookup is an answer without an offer";
    EXPECT_EQ(run(model->checkForUpdates()), AppUpdateModel::CheckResult::upToDate(QStringLiteral("1.4")));

    transport->answers[kLookup] = lookup("2.0");
    ASSERT_TRUE(run(model->check()));
    ASSERT_EQ(*model->offer(), AppUpdateOffer::store(QStringLiteral("2.0"), kPage));

    // Accepting clears the offer before the page opens.
    QUrl openedWithOffer;
    bool offerWasClear = false;
    // Notes at each change signal whether the offer is gone, the last one winning. The flag is
    // read right after accept(), before the later check publishes the offer again.
    QObject::connect(model.get(), &AppUpdateModel::offerChanged, [&] { offerWasClear = !model->hasOffer(); });
    run(model->accept());
    EXPECT_TRUE(offerWasClear);
    EXPECT_EQ(opened, QList<QUrl>{kPage});
    EXPECT_FALSE(model->hasOffer());
    // A later check publishes it again while the listing is still newer.
    ASSERT_TRUE(run(model->check()));
    EXPECT_TRUE(model->hasOffer());

    // Only https pages are opened.
    transport->answers[kLookup] =
        QByteArray(R"({"results": [{"version": "2.0", "trackViewUrl": "file:///etc/passwd"}]})");
    ASSERT_TRUE(run(model->check()));
    opened.clear();
    run(model->accept());
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(model->problem(), AppUpdateModel::kStorePageRefused);
}

TEST_F(UpdateModel, DeveloperBuildChecksNothing)
{
    auto model = make(Distribution::developer);
    // Nothing is asked, and that counts as a successful check, not a failed one.
    EXPECT_TRUE(run(model->check()));
    EXPECT_EQ(run(model->checkForUpdates()), AppUpdateModel::CheckResult::developerBuild());
    model->start();
    EXPECT_TRUE(transport->fetched.isEmpty());
    EXPECT_TRUE(clock->waits.isEmpty());
}

TEST_F(UpdateModel, CheckForUpdatesResults)
{
    auto model = make(Distribution::direct);
    // No answer has been set for the manifest's address yet, which the fake transport treats as a
    // failed fetch, so this check has to come before the others.
    EXPECT_EQ(run(model->checkForUpdates()), AppUpdateModel::CheckResult::unreachable());
    transport->answers[kNote] = note("1.4", "10");
    EXPECT_EQ(run(model->checkForUpdates()), AppUpdateModel::CheckResult::upToDate(QStringLiteral("1.4")));
    transport->answers[kNote] = note("1.5");
    EXPECT_EQ(run(model->checkForUpdates()),
              AppUpdateModel::CheckResult::offered(AppUpdateOffer::direct(*UpdateNote::fromJson(note("1.5")))));
}

TEST_F(UpdateModel, LoopWaitsADayAfterAnswersAndAnHourAfterFailures)
{
    auto model = make(Distribution::direct);
    transport->answers[kNote] = note("1.5");
    model->start();
    model->start();
    // A recorded wait is the sign that a round is over, so what the round fetched and offered can
    // be read after it. Each new answer is put in place before fire(), because firing ends the
    // wait and lets the next round fetch.
    ASSERT_TRUE(waitUntil([&] { return clock->waits.size() == 1; }));
    EXPECT_EQ(transport->fetched.size(), 1) << "two starts make one loop";
    EXPECT_EQ(clock->waits.last(), 86'400s);
    EXPECT_TRUE(model->hasOffer());

    transport->answers.remove(kNote);
    ASSERT_TRUE(clock->fire());
    ASSERT_TRUE(waitUntil([&] { return clock->waits.size() == 2; }));
    EXPECT_EQ(clock->waits.last(), 3'600s);
    EXPECT_TRUE(model->hasOffer()) << "a failed check leaves the offer";

    transport->answers[kNote] = note("1.4", "10");
    ASSERT_TRUE(clock->fire());
    ASSERT_TRUE(waitUntil([&] { return clock->waits.size() == 3; }));
    EXPECT_EQ(clock->waits.last(), 86'400s);
    EXPECT_FALSE(model->hasOffer());
}

TEST_F(UpdateModel, EnvironmentSwitchTurnsOnlyTheLoopOff)
{
    struct Case {
        const char *value;
        bool loops;
    };
    // Only the exact value "1" switches the loop off; "true", "0" and an empty value leave it
    // running.
    for (const Case &c : {Case{"1", false}, Case{"true", true}, Case{"0", true}, Case{"", true}}) {
        SCOPED_TRACE(c.value);
        qputenv("MURVANE_NO_APP_UPDATE", c.value);
        auto model = make(Distribution::direct);
        transport->answers[kNote] = note("1.5");
        model->start();
        if (c.loops) {
            EXPECT_TRUE(waitUntil([&] { return clock->waits.size() == 1; }));
        } else {
            // Gives a loop that had started after all a turn to fetch, so that the empty list
            // means something.
            QCoreApplication::processEvents();
            EXPECT_TRUE(transport->fetched.isEmpty());
            EXPECT_EQ(run(model->checkForUpdates()).kind, Kind::offer) << "the manual check still works";
        }
    }
}

TEST_F(UpdateModel, DirectAcceptInstallsAndFailuresBecomeTheProblem)
{
    auto model = make(Distribution::direct);
    transport->answers[kNote] = note("1.5");
    ASSERT_TRUE(run(model->check()));

    // Set after the check, since only the installation goes through the installer. The text of the
    // error becomes the problem word for word.
    installer->failure = UpdateError::badNote(QStringLiteral("the update server did not answer"));
    QSignalSpy progress(model.get(), &AppUpdateModel::progressChanged);
    run(model->accept());
    EXPECT_EQ(installer->installed.size(), 1);
    EXPECT_EQ(installer->transportSeen, transport);
    EXPECT_EQ(progress.count(), 2) << "set while installing, then cleared";
    EXPECT_FALSE(model->installing());
    EXPECT_EQ(model->problem(), QStringLiteral("the update server did not answer"));
    EXPECT_TRUE(model->hasOffer()) << "the offer stays for another try";
}

TEST_F(UpdateModel, InstallInProgressHoldsTheOfferAndRefusesASecondStart)
{
    auto model = make(Distribution::direct);
    transport->answers[kNote] = note("1.5");
    ASSERT_TRUE(run(model->check()));
    Gate gate;
    installer->gate = &gate;
    // Starts the installation without waiting for it. With the gate closed, run(model->accept())
    // would block here for good.
    model->acceptOffer();
    ASSERT_TRUE(model->installing());
    EXPECT_EQ(model->progressText(), QStringLiteral("Installing Murvane 1.5") + QChar(0x2026));

    // A check while the install runs leaves the offer alone; a manual check does nothing at all.
    transport->answers[kNote] = note("1.4", "10");
    EXPECT_TRUE(run(model->check()));
    EXPECT_TRUE(model->hasOffer());
    bool alerted = false;
    model->setAlertPresenter([&](AppUpdateModel::CheckResult) -> QCoro::Task<bool> {
        alerted = true;
        co_return false;
    });
    // Counted after the check above, so whatever that one fetched is not put down to the manual
    // check.
    const int fetches = transport->fetched.size();
    run(model->checkNowTask());
    EXPECT_FALSE(alerted);
    EXPECT_EQ(transport->fetched.size(), fetches);
    // Returns although the gate is still closed: a second acceptance neither waits for the running
    // installation nor starts another.
    run(model->accept());
    EXPECT_EQ(installer->installed.size(), 1);
    gate.release();
}

TEST_F(UpdateModel, StillRunningAfterTheInstallCallsTheSwapOff)
{
    auto model = make(Distribution::direct);
    transport->answers[kNote] = note("1.5");
    ASSERT_TRUE(run(model->check()));
    run(model->accept());
    EXPECT_TRUE(model->installing()) << "the application was asked to quit";
    // The installation succeeded, but the test process goes on running. Once the 50 ms are over
    // the model has the installer cancel the swap, reports the problem and keeps the offer for
    // another try.
    ASSERT_TRUE(waitUntil([&] { return !model->installing(); }));
    EXPECT_EQ(installer->cancelled, 1);
    EXPECT_EQ(model->problem(), AppUpdateModel::kDidNotQuit);
    EXPECT_TRUE(model->hasOffer());
}

TEST_F(UpdateModel, DirectOfferWithoutInstaller)
{
    auto model = make(Distribution::direct, false);
    transport->answers[kNote] = note("1.5");
    ASSERT_TRUE(run(model->check()));
    run(model->accept());
    EXPECT_EQ(model->problem(), AppUpdateModel::kCannotUpdateItself);
    EXPECT_TRUE(model->hasOffer());
    EXPECT_FALSE(model->installing());
}

TEST_F(UpdateModel, ManualCheckAlertsAndAcceptsOnTheFirstButton)
{
    struct Case {
        const char *name;
        Distribution distribution;
        std::optional<QByteArray> manifest;
        bool firstButton;
        Kind shown;
        int installs;
    };
    // A case without a manifest leaves the transport with no answer, which makes a direct build
    // unreachable. The first button is pressed in all cases but one, to show that it installs
    // something only when the alert was about an offer.
    const Case cases[] = {
        {"developer", Distribution::developer, std::nullopt, true, Kind::developerBuild, 0},
        {"unreachable", Distribution::direct, std::nullopt, true, Kind::unreachable, 0},
        {"up to date", Distribution::direct, note("1.4", "10"), true, Kind::upToDate, 0},
        {"offer, not now", Distribution::direct, note("1.5"), false, Kind::offer, 0},
        {"offer, update", Distribution::direct, note("1.5"), true, Kind::offer, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto model = make(c.distribution);
        if (c.manifest)
            transport->answers[kNote] = *c.manifest;
        QList<AppUpdateModel::CheckResult> shown;
        model->setAlertPresenter([&](AppUpdateModel::CheckResult result) -> QCoro::Task<bool> {
            shown.append(result);
            co_return c.firstButton;
        });
        installer->gate = nullptr;
        // Makes the installation fail, so that accepting ends there and does not go on to ask for
        // a quit. The fake counts the attempt all the same, hence one install in the last case.
        installer->failure = UpdateError::notOurApp(QStringLiteral("stop here"));
        run(model->checkNowTask());
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown.first().kind, c.shown);
        EXPECT_EQ(installer->installed.size(), c.installs);
        if (c.distribution == Distribution::developer) {
            EXPECT_TRUE(transport->fetched.isEmpty());
        }
        if (c.shown == Kind::offer && !c.firstButton) {
            EXPECT_TRUE(model->hasOffer()) << "Not now leaves the offer for the banner";
        }
    }
}

TEST_F(UpdateModel, FailedOutcomeOfTheLastRunBecomesTheProblem)
{
    auto model = make(Distribution::developer);
    // Set before start(), which is what asks for the outcome of the last run. A developer build
    // reports it too, though it never checks, and no fetch gets in the way here.
    installer->outcome = QStringLiteral("The update could not be put in place");
    model->start();
    ASSERT_TRUE(waitUntil([&] { return model->hasProblem(); }));
    EXPECT_EQ(model->problemText(), QStringLiteral("The update could not be put in place"));
}

} // namespace
