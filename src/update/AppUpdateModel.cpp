/*
 * Checks for updates, acts on the user's answer and runs the installer as coroutines that share
 * m_offer, m_progress and m_problem. loopTurn() and the manual check both go through check(),
 * which publishes the offer that accept() later acts on. A set m_progress also serves as the
 * install lock: check() then leaves the offer alone, and no second install or manual check begins.
 * The model can be destroyed during a co_await, so members are used after one only when a QPointer
 * still finds the model.
 */
#include "AppUpdateModel.h"

#include "UpdateChecks.h"
#include "UpdateError.h"

#include <QCoroFuture>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

AppUpdateModel::AppUpdateModel(Setup setup, QObject *parent)
    : QObject(parent)
    , m_setup(std::move(setup))
{
    if (!m_setup.clock)
        m_setup.clock = std::make_unique<BootTimeClock>();
}

AppUpdateModel::~AppUpdateModel() = default;

void AppUpdateModel::setOffer(const std::optional<AppUpdateOffer> &offer)
{
    // A later check that finds the same offer emits nothing. After dismiss() the offer is empty,
    // so the next check that finds it publishes it again.
    if (m_offer == offer)
        return;
    m_offer = offer;
    emit offerChanged();
}

void AppUpdateModel::setProgress(const std::optional<QString> &progress)
{
    if (m_progress == progress)
        return;
    m_progress = progress;
    emit progressChanged();
}

void AppUpdateModel::setProblem(const std::optional<QString> &problem)
{
    if (m_problem == problem)
        return;
    m_problem = problem;
    emit problemChanged();
}

void AppUpdateModel::start()
{
    // Tracked apart from m_loopStarted, so the last run's failure is shown even where the
    // automatic checks are off.
    if (!m_outcomeRead && m_setup.installer) {
        m_outcomeRead = true;
        showFailedOutcome();
    }
    if (m_loopStarted || m_setup.distribution == Distribution::developer
        || qEnvironmentVariable("MURVANE_NO_APP_UPDATE") == QLatin1String("1"))
        return;
    m_loopStarted = true;
    loopTurn();
}

QCoro::Task<> AppUpdateModel::showFailedOutcome()
{
    QPointer<AppUpdateModel> self(this);
    // The worker keeps the installer alive even if the model goes first.
    const std::shared_ptr<AppInstalling> installer = m_setup.installer;
    // GCC 12 destroys a capturing lambda twice when it is a temporary inside co_await: the future
    // is named first.
    QFuture<std::optional<QString>> reading = QtConcurrent::run([installer] { return installer->takeFailedOutcome(); });
    const std::optional<QString> outcome = co_await reading;
    // No outcome leaves a problem already on screen untouched.
    if (self && outcome)
        setProblem(outcome);
}

QCoro::Task<> AppUpdateModel::loopTurn()
{
    QPointer<AppUpdateModel> self(this);
    // A failed check shortens the next wait from 86400 to 3600 seconds; one that answers restores
    // the long wait.
    const bool answered = co_await check();
    if (!self)
        co_return;
    // The wait belongs to the model: when the model goes, the loop ends with it.
    m_setup.clock->wait(answered ? kCheckInterval : kRetryInterval, this, [this] { loopTurn(); });
}

QCoro::Task<std::optional<QByteArray>> AppUpdateModel::fetchSource(QUrl url)
{
    // Every failure of a check's fetch is the same to the check: no answer this time.
    try {
        // The co_await has to stay inside the try, because the transport's exception surfaces when
        // the awaited task resumes here.
        co_return co_await m_setup.transport->fetch(url, kSourceLimit);
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<bool> AppUpdateModel::check()
{
    QPointer<AppUpdateModel> self(this);
    std::optional<AppUpdateOffer> found;
    switch (m_setup.distribution) {
    case Distribution::developer:
        co_return true;
    case Distribution::store: {
        const std::optional<QByteArray> reply = co_await fetchSource(m_setup.sources.storeLookupURL);
        if (!self || !reply)
            co_return false;
        found = UpdateChecks::storeOffer(*reply, m_setup.current.version);
        break;
    }
    case Distribution::direct: {
        const std::optional<QByteArray> body = co_await fetchSource(m_setup.sources.noteURL);
        if (!self || !body)
            co_return false;
        const std::optional<UpdateNote> note = UpdateNote::fromJson(*body);
        // An unreadable manifest counts as no answer, so the loop tries again after the short
        // wait.
        if (!note)
            co_return false;
        // With 1.4 build 10 running, a manifest for 1.4 build 12 is newer. One that runsOn() turns
        // down is still an answer: found stays empty and the check succeeds.
        if (AppVersion::isNewer(note->version, note->build, m_setup.current.version, m_setup.current.build)
            && note->runsOn(m_setup.system))
            found = AppUpdateOffer::direct(*note);
        break;
    }
    }
    // An empty result withdraws an earlier offer, while a failed fetch has returned above and
    // leaves it standing.
    if (!m_progress)
        setOffer(found);
    co_return true;
}

QCoro::Task<AppUpdateModel::CheckResult> AppUpdateModel::checkForUpdates()
{
    if (m_setup.distribution == Distribution::developer)
        co_return CheckResult::developerBuild();
    QPointer<AppUpdateModel> self(this);
    const bool answered = co_await check();
    if (!self || !answered)
        co_return CheckResult::unreachable();
    // Reads the published offer, not the check's own finding; during an install that is the offer
    // kept from before.
    if (m_offer)
        co_return CheckResult::offered(*m_offer);
    co_return CheckResult::upToDate(m_setup.current.version);
}

QCoro::Task<> AppUpdateModel::accept()
{
    if (!m_offer)
        co_return;
    // A copy, because setOffer() below, or dismiss() while the install is suspended, empties
    // m_offer.
    const AppUpdateOffer offer = *m_offer;
    if (offer.kind == AppUpdateOffer::Kind::store) {
        setOffer(std::nullopt);
        // The page comes from the lookup's answer: only a web page on https is opened.
        if (offer.url.scheme() != QLatin1String("https") || offer.url.host().isEmpty() || !m_setup.openStore) {
            setProblem(kStorePageRefused);
            co_return;
        }
        m_setup.openStore(offer.url);
        co_return;
    }
    if (!m_setup.installer) {
        setProblem(kCannotUpdateItself);
        co_return;
    }
    // Nothing suspends between this test and setProgress(), so two quick acceptances cannot both
    // start an install.
    if (m_progress)
        co_return;
    setProgress(QStringLiteral("Installing Murvane ") + offer.version + QChar(0x2026));
    QPointer<AppUpdateModel> self(this);
    // Holding the exception lets one test of self cover success and failure before any member is
    // touched.
    std::exception_ptr failure;
    try {
        co_await m_setup.installer->install(offer.note, *m_setup.transport);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // The offer stays published, so the user can accept it again once the progress is cleared.
    if (failure) {
        setProgress(std::nullopt);
        setProblem(describe(failure));
        co_return;
    }
    // The installer asked the application to quit; if it is still here after a short grace, the
    // swap waiting for it would never run, and "Installing…" would stay on screen for ever.
    QTimer::singleShot(m_setup.quitGrace, this, [this] { callOffIfStillRunning(); });
}

void AppUpdateModel::callOffIfStillRunning()
{
    if (!m_progress)
        return;
    // The old swap goes before the progress is cleared, since clearing it allows a new install to
    // start. The installer is set here: accept() schedules this call only after using it.
    m_setup.installer->cancelPendingSwap();
    setProgress(std::nullopt);
    setProblem(kDidNotQuit);
}

QCoro::Task<> AppUpdateModel::checkNowTask()
{
    if (m_progress)
        co_return;
    QPointer<AppUpdateModel> self(this);
    const CheckResult result = co_await checkForUpdates();
    if (!self || !m_alert)
        co_return;
    // The copy keeps the callable alive while its coroutine is suspended, even if the model goes
    // or the presenter is replaced.
    const AlertPresenter alert = m_alert;
    const bool firstButton = co_await alert(result);
    if (!self)
        co_return;
    // accept() reads m_offer afresh, so an offer dismissed while the alert was open is not acted
    // on.
    if (firstButton && result.kind == CheckResult::Kind::offer)
        co_await accept();
}

void AppUpdateModel::checkNow()
{
    // The task runs to its end on its own; its failures are caught inside.
    checkNowTask();
}

void AppUpdateModel::acceptOffer()
{
    // Dropping the returned task does not cancel it; the coroutine runs on by itself.
    accept();
}

void AppUpdateModel::dismiss()
{
    // A running install is not stopped by this: its progress stays.
    setOffer(std::nullopt);
    setProblem(std::nullopt);
}

QString AppUpdateModel::describe(std::exception_ptr error)
{
    // The pointer must hold an exception, as rethrowing a null one is undefined. The update error
    // types come before std::exception so that their own descriptions are used.
    try {
        std::rethrow_exception(error);
    } catch (const UpdateError &failure) {
        return failure.description();
    } catch (const UpdateRequestError &failure) {
        return failure.description();
    } catch (const UpdateSystemError &failure) {
        return failure.description();
    } catch (const std::exception &failure) {
        return QString::fromUtf8(failure.what());
    } catch (...) {
        return QStringLiteral("The update failed for an unknown reason.");
    }
}
