#pragma once

#include <QUrl>

// A video picked from the Videos folder once it is taken in: the location of its private temporary
// copy, which the player and the engine work on instead of the user's file.
struct PickedMedia {
    QUrl url;

    // Why a picked item yielded no media: it could not be read or copied.
    enum class Failure { unreadable };

    friend bool operator==(const PickedMedia &, const PickedMedia &) = default;
};
