#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

class CompanionController;
class QAction;
class QMenu;
class QSystemTrayIcon;

// The tray icon with the companion menu: the server's state and folder, "Choose folder…",
// "Pair with the website" (while the companion is on), "Check for Updates…" and "Quit". Its
// symbol shows whether the companion server runs. Exists only where a tray host runs.
class TrayMenu : public QObject {
    Q_OBJECT

public:
    TrayMenu(CompanionController *companion, std::function<void()> checkForUpdates,
        std::function<void()> showWindow, QObject *parent = nullptr);
    ~TrayMenu() override;

    QSystemTrayIcon *icon() const { return m_icon; }
    QMenu *menu() const { return m_menu; }

private:
    void update();

    QPointer<CompanionController> m_companion;
    QMenu *m_menu = nullptr;
    QSystemTrayIcon *m_icon = nullptr;
    QAction *m_status = nullptr;
    QAction *m_folder = nullptr;
    QAction *m_pair = nullptr;
    QString m_symbol;
};
