/*
 * Sorts HTTP statuses into typed exceptions whose text is built on construction, so the noexcept
 * what() only returns a pointer to stored bytes.
 */
#include "SpotifyRemoteFailure.h"

SpotifyRemoteFailure::SpotifyRemoteFailure(Kind kind, int status)
    : m_kind(kind)
    , m_status(status)
{
    switch (kind) {
    case Kind::other:
        m_what = "other(" + QByteArray::number(status) + ")";
        break;
    case Kind::notConnected:
        m_what = "notConnected";
        break;
    case Kind::noDevice:
        m_what = "noDevice";
        break;
    case Kind::premiumRequired:
        m_what = "premiumRequired";
        break;
    }
}

void SpotifyRemoteFailure::check(int status)
{
    if (status >= 200 && status <= 299)
        return;
    switch (status) {
    // Both throw an equal failure with status 0, so a catcher cannot tell 401 from 409.
    case 401:
    case 409:
        throw notConnected();
    case 403:
        throw premiumRequired();
    case 404:
        throw noDevice();
    // Keeps the number: 500 reads "other(500)".
    default:
        throw other(status);
    }
}
