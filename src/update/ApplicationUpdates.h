#pragma once

#include "AppUpdateModel.h"

#include <QObject>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;

namespace ApplicationUpdates {

// The application's one update model, from the build settings and this process: its kind of
// distribution, version, system and the update sources; fetching through `network`; opening
// store pages with `openStore`. A direct build gets the installer only when it carries a public
// key and runs from its self-contained folder (<folder>/bin/murvane); otherwise it tells the
// user to download new versions by hand. The installer asks the application to quit.
AppUpdateModel *make(QNetworkAccessManager *network, std::function<void(const QUrl &)> openStore, QObject *parent);

} // namespace ApplicationUpdates
