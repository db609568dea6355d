#pragma once

#include <QFuture>
#include <QString>

#include <optional>

// The keeper of the web site's session token: one item in the Secret Service (the desktop keyring),
// found by its service and account attributes. The keyring is the only copy; nothing is cached and
// nothing is ever written to a plain file, so without a keyring the user simply stays signed out.
// The token is never logged.
class SessionStore
{
public:
    static constexpr const char *kService = "app.murvane.session";
    static constexpr const char *kAccount = "mrv_session";

    // The stored token, or nothing when there is none, the keyring cannot be reached, or the stored
    // bytes are not UTF-8. Blocks on D-Bus: call it off the GUI thread (or use readToken()).
    static std::optional<QString> token();

    // Replaces the stored item: removes any older item, then stores `token` when one is given.
    // Returns true when the keyring now holds exactly the requested state; false when the keyring
    // could not be reached or refused (the item is then absent, so the user reads as signed out).
    // Blocks on D-Bus: call it off the GUI thread (or use writeToken()).
    static bool setToken(const std::optional<QString> &token);

    // The same two operations on the store's own worker thread, one at a time in call order, so a
    // read issued after a write sees the written state.
    static QFuture<std::optional<QString>> readToken();
    static QFuture<bool> writeToken(std::optional<QString> token);
};
