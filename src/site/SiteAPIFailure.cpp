/*
 * Builds the what() text once, in the constructor, from the kind and its payload, so that the
 * noexcept what() only hands out a pointer to stored bytes.
 */
#include "SiteAPIFailure.h"

SiteAPIFailure::SiteAPIFailure(Kind kind, int status, const QString &text)
    : m_kind(kind)
    , m_status(status)
    , m_text(text)
{
    switch (kind) {
    case Kind::server:
        m_what = "server(" + QByteArray::number(status) + ")";
        break;
    case Kind::message:
        m_what = "message(" + text.toUtf8() + ")";
        break;
    case Kind::notSignedIn:
        m_what = "notSignedIn";
        break;
    case Kind::spotifyNotConnected:
        m_what = "spotifyNotConnected";
        break;
    }
}
