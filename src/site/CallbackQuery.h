#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// The query items of a callback link as the link writes them: "name=value" gives a value
// (possibly empty), a bare "name" gives none. Values are percent-decoded; "+" stays "+".
namespace CallbackQuery {

struct Item {
    QString name;
    std::optional<QString> value;
};

QList<Item> items(const QUrl &url);

// The first item named `name`, when there is one.
std::optional<Item> first(const QList<Item> &items, const QString &name);

} // namespace CallbackQuery
