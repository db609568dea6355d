#pragma once

#include "AuthModel.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

// The account menu of the window toolbar and its account deletion. The window owns one, so the
// "Could not delete account" alert it raises survives the sign-out that an expired session
// causes (the menu itself goes away with the sign-in).
class ProfileMenuModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AuthModel *auth READ auth WRITE setAuth NOTIFY authChanged)
    Q_PROPERTY(bool isSignedIn READ isSignedIn NOTIFY accountChanged)
    // The profile's name shows (as a menu entry and beside the avatar) only when the profile
    // has one, even an empty one.
    Q_PROPERTY(bool hasName READ hasName NOTIFY accountChanged)
    Q_PROPERTY(QString name READ name NOTIFY accountChanged)
    Q_PROPERTY(QStringList entries READ entries NOTIFY accountChanged)
    Q_PROPERTY(QString initials READ initials NOTIFY accountChanged)
    Q_PROPERTY(QString avatarSource READ avatarSource NOTIFY accountChanged)
    Q_PROPERTY(QString avatarLabel READ avatarLabel NOTIFY accountChanged)
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
    Q_PROPERTY(bool deleting READ deleting NOTIFY deletingChanged)
    Q_PROPERTY(bool deleteFailed READ deleteFailed NOTIFY deleteFailedChanged)
    Q_PROPERTY(QString alertMessage READ alertMessage NOTIFY alertMessageChanged)
public:
    static constexpr const char *kSignOut = "Sign out";
    static constexpr const char *kDeleteAccount = "Delete account…";

    explicit ProfileMenuModel(QObject *parent = nullptr);

    AuthModel *auth() const { return m_auth; }
    void setAuth(AuthModel *auth);

    bool isSignedIn() const;
    bool hasName() const;
    QString name() const;
    QStringList entries() const;
    QString initials() const;
    QString avatarSource() const;
    QString avatarLabel() const;
    QString versionText() const;
    bool deleting() const { return m_deleting; }
    bool deleteFailed() const { return m_deleteFailed; }
    QString alertMessage() const;

    // The menu entries: the name (when the profile has one), "Sign out", "Delete account…".
    static QStringList entries(const std::optional<QString> &name);
    // The name beside the avatar: only in a regular-width window and when the profile has a name.
    Q_INVOKABLE static bool showsNameBeside(bool compact, bool hasName);
    // The second line of the title block: "Version " and the version; empty without a version.
    static QString versionLine(const QString &version);
    // The alert's message: the model's error, or "Try again." when it left none.
    static QString alertMessage(const QString &error);

    Q_INVOKABLE void signOut();
    // Deletes the account on the site; a failure raises the alert.
    Q_INVOKABLE void deleteAccount();
    QCoro::Task<> deleteAccountTask();
    Q_INVOKABLE void dismissAlert();

signals:
    void authChanged();
    void accountChanged();
    void deletingChanged();
    void deleteFailedChanged();
    void alertMessageChanged();

private:
    void setDeleteFailed(bool value);

    QPointer<AuthModel> m_auth;
    bool m_deleting = false;
    bool m_deleteFailed = false;
};
