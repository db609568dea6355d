#pragma once

#include "AuthService.h"
#include "SiteAPI.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

class BrowserSession;

// The signed-in state of the account and every flow that changes it: sign-in with Google through
// the browser, the handoff exchange, the profile, the Spotify connection, sign-out and account
// deletion. Lives on the GUI thread; each flow clears `error` when it starts, so a message always
// describes the last flow.
class AuthModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isSignedIn READ isSignedIn NOTIFY isSignedInChanged)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY isBusyChanged)
    Q_PROPERTY(QString error READ errorText NOTIFY errorChanged)
    // The error of the sign-in flow alone, for the sign-in card: the card shows no message of
    // another flow (a failed deletion, a Spotify connection), which a sign-out that came later
    // would otherwise leave on it.
    Q_PROPERTY(QString signInError READ signInErrorText NOTIFY errorChanged)
    Q_PROPERTY(bool accountDeleted READ accountDeleted NOTIFY accountDeletedChanged)
    Q_PROPERTY(bool hasProfile READ hasProfile NOTIFY profileChanged)
    Q_PROPERTY(QString profileName READ profileName NOTIFY profileChanged)
    Q_PROPERTY(QString profileInitials READ profileInitials NOTIFY profileChanged)
    Q_PROPERTY(QString avatarUrl READ avatarUrl NOTIFY profileChanged)

public:
    // The line shown when sign-in worked at the site but the token cannot be kept, because no
    // Secret Service (keyring) answers. The session is never kept anywhere else.
    static inline const QString kNoKeyringMessage =
        QStringLiteral("Signed in, but Murvane cannot keep the session: no keyring (Secret Service) is running.");
    // The lines shown when the desktop could not open the browser for a flow: the flow ends at
    // once instead of waiting for a browser that never came.
    static inline const QString kSignInBrowserMessage =
        QStringLiteral("Could not open your web browser to sign in. Set a default web browser and try again.");
    static inline const QString kSpotifyBrowserMessage =
        QStringLiteral("Could not open your web browser to connect Spotify. Set a default web browser and try again.");

    // `browser` is not owned and must outlive the model.
    AuthModel(AuthService service, BrowserSession *browser, QObject *parent = nullptr);

    bool isSignedIn() const { return m_isSignedIn; }
    bool isBusy() const { return m_isBusy; }
    std::optional<QString> error() const { return m_error; }
    QString errorText() const { return m_error.value_or(QString()); }
    QString signInErrorText() const { return m_errorFlow == Flow::signIn ? errorText() : QString(); }
    bool accountDeleted() const { return m_accountDeleted; }
    std::optional<SiteAPI::Profile> profile() const { return m_profile; }
    bool hasProfile() const { return m_profile.has_value(); }
    QString profileName() const;
    QString profileInitials() const;
    QString avatarUrl() const;
    const AuthService &service() const { return m_service; }

    // Set by the screens from whether a token can be read (see refreshFromStore()).
    void setSignedIn(bool value);

    // Reads the stored token off the GUI thread, sets isSignedIn from it and loads the profile.
    QCoro::Task<> refreshFromStore();
    // Refreshes `profile` from the web site; keeps it as it was when that fails.
    QCoro::Task<> loadProfile();
    // The whole browser sign-in and the exchange of its handoff code.
    QCoro::Task<> signInWithGoogle();
    // True when Spotify was connected to the account.
    QCoro::Task<bool> connectSpotify(SiteAPI api);
    // Forgets the session locally (the keyring item); nothing is sent to the site.
    QCoro::Task<> signOut();
    // True when the site deleted the account.
    QCoro::Task<bool> deleteAccount(SiteAPI api);

    // For the sign-in card: starts signInWithGoogle() and returns at once.
    Q_INVOKABLE void startSignIn();

Q_SIGNALS:
    void isSignedInChanged();
    void isBusyChanged();
    void errorChanged();
    void accountDeletedChanged();
    void profileChanged();

private:
    // The flow whose failure `error` describes.
    enum class Flow { signIn, spotify, deletion };

    QCoro::Task<> exchange(QString code);
    void setBusy(bool value);
    void setError(const std::optional<QString> &value, Flow flow);
    void setProfile(const std::optional<SiteAPI::Profile> &value);
    void setAccountDeleted(bool value);

    AuthService m_service;
    BrowserSession *m_browser;
    bool m_isSignedIn = false;
    bool m_isBusy = false;
    std::optional<QString> m_error;
    Flow m_errorFlow = Flow::signIn;
    bool m_accountDeleted = false;
    std::optional<SiteAPI::Profile> m_profile;
};
