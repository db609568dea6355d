#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

// What matters of a store lookup reply: {"results": [{"version": text, "trackViewUrl": URL}, ...]}.
struct StoreListing {
    QString version;
    QUrl url;

    bool operator==(const StoreListing &) const = default;

    // The first listing, or nothing for a reply that does not decode (not JSON, no "results"
    // array, any result without a text "version" or a valid "trackViewUrl") or lists nothing.
    static std::optional<StoreListing> parse(const QByteArray &data);
};
