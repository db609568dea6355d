#pragma once

#include "AppInstalling.h"
#include "AppUpdateOffer.h"
#include "AppVersion.h"
#include "Distribution.h"
#include "LoopClock.h"
#include "OperatingSystem.h"
#include "UpdateSource.h"
#include "UpdateTransport.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

// The application's one update checker, on the GUI thread. It checks the source of its kind of
// build (the store lookup, or the manifest of the direct build), publishes at most one offer,
// carries the user's acceptance through (the store page, or the installer) and reports a running
// install and the last problem as one line of text each.
//
// It checks by itself from start() on: at once, then every 24 hours, or every hour while checks
// fail, waiting on a clock that counts suspend. MURVANE_NO_APP_UPDATE=1 turns these automatic
// checks off; the manual check, checkNow(), still works.
class AppUpdateModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool hasOffer READ hasOffer NOTIFY offerChanged)
    Q_PROPERTY(QString offerVersion READ offerVersion NOTIFY offerChanged)
    Q_PROPERTY(bool storeOffer READ isStoreOffer NOTIFY offerChanged)
    Q_PROPERTY(bool installing READ installing NOTIFY progressChanged)
    Q_PROPERTY(QString progress READ progressText NOTIFY progressChanged)
    Q_PROPERTY(bool hasProblem READ hasProblem NOTIFY problemChanged)
    Q_PROPERTY(QString problem READ problemText NOTIFY problemChanged)

public:
    // The outcome of one check as the manual check sees it.
    struct CheckResult {
        enum class Kind { upToDate, offer, developerBuild, unreachable };
        Kind kind = Kind::unreachable;
        QString version;                     // upToDate: the running version
        std::optional<AppUpdateOffer> offer; // offer: what is offered
        bool operator==(const CheckResult &) const = default;

        static CheckResult upToDate(const QString &version) { return {Kind::upToDate, version, std::nullopt}; }
        static CheckResult offered(const AppUpdateOffer &offer) { return {Kind::offer, QString(), offer}; }
        static CheckResult developerBuild() { return {Kind::developerBuild, QString(), std::nullopt}; }
        static CheckResult unreachable() { return {Kind::unreachable, QString(), std::nullopt}; }
    };

    // Shows the manual check's alert for a result and yields whether the user chose its first
    // button (which accepts an offer).
    using AlertPresenter = std::function<QCoro::Task<bool>(CheckResult)>;

    struct Setup {
        Distribution distribution = Distribution::developer;
        std::unique_ptr<UpdateTransport> transport;
        AppVersion::Current current;
        OperatingSystem system;
        std::shared_ptr<AppInstalling> installer; // none: this build cannot update itself
        std::function<void(const QUrl &)> openStore;
        std::unique_ptr<LoopClock> clock;        // none: a BootTimeClock
        UpdateSource::Addresses sources;
        // How long the application may take to quit after the installer asked it to; still
        // running after that, the swap is called off.
        std::chrono::milliseconds quitGrace = std::chrono::seconds(10);
    };

    static constexpr std::chrono::seconds kCheckInterval{86'400};
    static constexpr std::chrono::seconds kRetryInterval{3'600};
    // The longest manifest or store lookup answer read. Both are a few hundred bytes of JSON
    // (a lookup with its release notes a few kilobytes); anything near a megabyte is not one.
    static constexpr qint64 kSourceLimit = 1024 * 1024;

    explicit AppUpdateModel(Setup setup, QObject *parent = nullptr);
    ~AppUpdateModel() override;

    const std::optional<AppUpdateOffer> &offer() const { return m_offer; }
    const std::optional<QString> &progress() const { return m_progress; }
    const std::optional<QString> &problem() const { return m_problem; }
    void setOffer(const std::optional<AppUpdateOffer> &offer);
    void setProgress(const std::optional<QString> &progress);
    void setProblem(const std::optional<QString> &problem);

    bool hasOffer() const { return m_offer.has_value(); }
    QString offerVersion() const { return m_offer ? m_offer->version : QString(); }
    bool isStoreOffer() const { return m_offer && m_offer->kind == AppUpdateOffer::Kind::store; }
    bool installing() const { return m_progress.has_value(); }
    QString progressText() const { return m_progress.value_or(QString()); }
    bool hasProblem() const { return m_problem.has_value(); }
    QString problemText() const { return m_problem.value_or(QString()); }

    Distribution distribution() const { return m_setup.distribution; }
    const AppVersion::Current &current() const { return m_setup.current; }

    void setAlertPresenter(AlertPresenter presenter) { m_alert = std::move(presenter); }

    // One check of the source; publishes its outcome unless an install runs. True when the source
    // answered (or nothing needs checking).
    QCoro::Task<bool> check();
    QCoro::Task<CheckResult> checkForUpdates();
    // Acts on the current offer: opens the store page, or installs the direct build.
    QCoro::Task<> accept();
    // The manual check with its alert; nothing while an install runs.
    QCoro::Task<> checkNowTask();


public slots:
    // Starts the automatic checks (once per model, however often windows appear) and shows the
    // failure of an update the last run tried to put in place.
    void start();
    // The manual check, the acceptance and the dismissal for menus and buttons: they return at
    // once and leave the work to its task.
    void checkNow();
    void acceptOffer();
    // The banner's "Not now" and "OK": the offer and the problem go until the model publishes again.
    void dismiss();

public:
    // The user's line for a failure of an install.
    static QString describe(std::exception_ptr error);

    static inline const QString kCannotUpdateItself =
        QStringLiteral("This build cannot update itself. Download the new version from the website.");
    static inline const QString kDidNotQuit =
        QStringLiteral("Murvane did not quit to finish the update, so the update was called off. Try again.");
    static inline const QString kStorePageRefused = QStringLiteral("The store page could not be opened.");

signals:
    void offerChanged();
    void progressChanged();
    void problemChanged();

private:
    QCoro::Task<> loopTurn();
    QCoro::Task<std::optional<QByteArray>> fetchSource(QUrl url);
    QCoro::Task<> showFailedOutcome();
    void callOffIfStillRunning();

    Setup m_setup;
    std::optional<AppUpdateOffer> m_offer;
    std::optional<QString> m_progress;
    std::optional<QString> m_problem;
    AlertPresenter m_alert;
    bool m_loopStarted = false;
    bool m_outcomeRead = false;
};
