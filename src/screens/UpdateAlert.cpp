/*
 * Turns the result of an update check into alert texts and holds a coroutine until the dialog
 * answers. setModel() gives the model a presenter that runs present(), which publishes the
 * content, marks the alert open and waits for answered(). answer() stores the index and emits that
 * signal, and only index 0 makes the outcome true.
 */
#include "UpdateAlert.h"

#include <QCoroSignal>

namespace {

// The presenter the model holds: it keeps only a weak hold on the alert, so an alert that is
// gone answers "no".
QCoro::Task<bool> presentThrough(QPointer<UpdateAlert> alert, AppUpdateModel::CheckResult result)
{
    if (!alert)
        co_return false;
    co_return co_await alert->present(std::move(result));
}

} // namespace

UpdateAlert::Content UpdateAlert::content(const AppUpdateModel::CheckResult &result)
{
    using Kind = AppUpdateModel::CheckResult::Kind;
    const QString ok = QStringLiteral("OK");
    switch (result.kind) {
    case Kind::upToDate:
        return {QStringLiteral("Murvane is up to date (") + result.version + QStringLiteral(")."), QString(), {ok}};
    case Kind::developerBuild:
        return {QStringLiteral("Updates are off in developer builds."), QString(), {ok}};
    case Kind::unreachable:
        return {QStringLiteral("Couldn't reach the update server. Try again later."), QString(), {ok}};
    case Kind::offer:
        break;
    }
    // A result marked as an offer but carrying none falls back to a default offer instead of
    // throwing.
    const AppUpdateOffer offer = result.offer.value_or(AppUpdateOffer{});
    if (offer.kind == AppUpdateOffer::Kind::store)
        return {QStringLiteral("Murvane ") + offer.version + QStringLiteral(" is on the App Store"),
                QStringLiteral("The App Store page of Murvane opens."),
                {QStringLiteral("Open the App Store"), QStringLiteral("Not now")}};
    return {QStringLiteral("Update to Murvane ") + offer.version + QStringLiteral("?"),
            QStringLiteral("Murvane downloads the new version, quits and opens it again."),
            {QStringLiteral("Update and restart"), QStringLiteral("Not now")}};
}

UpdateAlert::UpdateAlert(QObject *parent)
    : QObject(parent)
{
}

UpdateAlert::~UpdateAlert()
{
    // Releases a present() that is still waiting; -1 is not 0, so it yields false.
    if (m_open)
        emit answered(-1);
}

void UpdateAlert::setModel(AppUpdateModel *model)
{
    if (m_model == model)
        return;
    // Without this the previous model would go on presenting through this alert.
    if (m_model)
        m_model->setAlertPresenter({});
    m_model = model;
    if (m_model) {
        QPointer<UpdateAlert> self(this);
        m_model->setAlertPresenter([self](AppUpdateModel::CheckResult result) { return presentThrough(self, result); });
    }
    emit modelChanged();
}

QCoro::Task<bool> UpdateAlert::present(AppUpdateModel::CheckResult result)
{
    if (m_open)
        co_return false;
    m_content = content(result);
    m_open = true;
    // Cleared before contentChanged() can open the dialog: a leftover answer would make answer()
    // return early and end this alert at once.
    m_answer.reset();
    QPointer<UpdateAlert> self(this);
    emit contentChanged();
    // A dialog may answer while it is being opened, before the wait below begins.
    const int chosen = self && m_answer ? *m_answer : co_await qCoro(this, &UpdateAlert::answered);
    // The alert may be deleted during the wait, so its members are touched only while the weak
    // pointer holds.
    if (self) {
        m_open = false;
        emit contentChanged();
    }
    co_return chosen == 0;
}

void UpdateAlert::answer(int index)
{
    // The first answer wins: if a dialog reports 0 and then -1 as it closes, the outcome stays 0.
    if (!m_open || m_answer)
        return;
    m_answer = index;
    emit answered(index);
}
