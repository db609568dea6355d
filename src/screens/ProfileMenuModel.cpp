/*
 * Presents the signed-in account as menu data and runs its deletion. The account properties are
 * computed from the auth model on each read, and that model's signals are passed on so that views
 * read them again. Only the deletion's progress and its failure are stored here, which lets the
 * failure outlast a change of account.
 */
#include "ProfileMenuModel.h"

#include "AppInfo.h"
#include "LinkOpener.h"

ProfileMenuModel::ProfileMenuModel(QObject *parent)
    : QObject(parent)
{ }

void ProfileMenuModel::setAuth(AuthModel *auth)
{
    if (m_auth == auth)
        return;
    // Without this, the model being replaced would go on triggering updates here.
    if (m_auth)
        disconnect(m_auth, nullptr, this, nullptr);
    m_auth = auth;
    if (m_auth) {
        connect(m_auth, &AuthModel::isSignedInChanged, this, &ProfileMenuModel::accountChanged);
        connect(m_auth, &AuthModel::profileChanged, this, &ProfileMenuModel::accountChanged);
        connect(m_auth, &AuthModel::errorChanged, this, &ProfileMenuModel::alertMessageChanged);
    }
    emit authChanged();
    // Everything read through the model may differ now, so its dependents are announced too.
    emit accountChanged();
    emit alertMessageChanged();
}

bool ProfileMenuModel::isSignedIn() const
{
    return m_auth && m_auth->isSignedIn();
}

bool ProfileMenuModel::hasName() const
{
    return m_auth && m_auth->profile() && m_auth->profile()->name.has_value();
}

QString ProfileMenuModel::name() const
{
    return hasName() ? *m_auth->profile()->name : QString();
}

QStringList ProfileMenuModel::entries(const std::optional<QString> &name)
{
    QStringList out;
    if (name)
        out.append(*name);
    out << QString::fromUtf8(kSignOut) << QString::fromUtf8(kDeleteAccount);
    return out;
}

QStringList ProfileMenuModel::entries() const
{
    if (!isSignedIn())
        return {};
    // The name is passed as an optional so that an empty name still gets its entry while a missing
    // one gets none.
    return entries(hasName() ? std::optional<QString>(name()) : std::nullopt);
}

QString ProfileMenuModel::initials() const
{
    if (!m_auth || !m_auth->profile())
        return QStringLiteral("?");
    return m_auth->profile()->initials();
}

QString ProfileMenuModel::avatarSource() const
{
    if (!m_auth || !m_auth->profile())
        return {};
    return LinkOpener::imageSource(m_auth->profile()->avatarUrl.value_or(QString()));
}

QString ProfileMenuModel::avatarLabel() const
{
    return hasName() ? name() : QStringLiteral("Account");
}

bool ProfileMenuModel::showsNameBeside(bool compact, bool named)
{
    return !compact && named;
}

QString ProfileMenuModel::versionLine(const QString &version)
{
    return version.isEmpty() ? QString() : QStringLiteral("Version ") + version;
}

QString ProfileMenuModel::versionText() const
{
    return versionLine(AppInfo::version());
}

QString ProfileMenuModel::alertMessage(const QString &error)
{
    return error.isEmpty() ? QStringLiteral("Try again.") : error;
}

QString ProfileMenuModel::alertMessage() const
{
    return alertMessage(m_auth ? m_auth->errorText() : QString());
}

void ProfileMenuModel::signOut()
{
    if (m_auth)
        m_auth->signOut();
}

void ProfileMenuModel::setDeleteFailed(bool value)
{
    if (m_deleteFailed == value)
        return;
    m_deleteFailed = value;
    emit deleteFailedChanged();
}

void ProfileMenuModel::deleteAccount()
{
    deleteAccountTask();
}

QCoro::Task<> ProfileMenuModel::deleteAccountTask()
{
    // Either object can be destroyed while the coroutine is suspended, so both are held by
    // pointers that turn null.
    QPointer<ProfileMenuModel> self(this);
    QPointer<AuthModel> auth = m_auth;
    if (!auth)
        co_return;
    m_deleting = true;
    emit deletingChanged();
    const bool deleted = co_await auth->deleteAccount(SiteAPI(auth->service().session()));
    // This must come before any member is touched after the wait.
    if (!self)
        co_return;
    m_deleting = false;
    emit deletingChanged();
    // A success also clears the failure left by an earlier attempt.
    setDeleteFailed(!deleted);
}

void ProfileMenuModel::dismissAlert()
{
    setDeleteFailed(false);
}
