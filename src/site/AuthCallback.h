#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// The link with which the web site ends the browser sign-in: "murvane://auth?handoff=<code>" or
// "murvane://auth?error=<code>".
struct AuthCallback {
    enum class Kind { handoff, error };

    Kind kind = Kind::handoff;
    QString value; // the one-time code, or the error code

    // Nothing for a link that is not a sign-in callback. A link with both keys is a handoff; an
    // empty handoff value counts, an error item without a value does not.
    static std::optional<AuthCallback> fromURL(const QUrl &url);

    friend bool operator==(const AuthCallback &, const AuthCallback &) = default;
};
