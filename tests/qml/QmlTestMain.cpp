#include <QObject>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

// The module is linked statically; its files and qmldir live in the resources under /Murvane,
// where the application finds them too.
Q_IMPORT_QML_PLUGIN(MurvanePlugin)
#ifdef MURVANE_HAS_SCREENS
Q_IMPORT_QML_PLUGIN(Murvane_ScreensPlugin)
#endif

class Setup : public QObject {
    Q_OBJECT

public slots:
    void qmlEngineAvailable(QQmlEngine *engine) { engine->addImportPath(QStringLiteral("qrc:/")); }
};

QUICK_TEST_MAIN_WITH_SETUP(murvane_qml, Setup)

#include "QmlTestMain.moc"
