/*
 * Builds the tray icon and its menu and keeps both in step with the companion controller. The
 * constructor stores the actions that change and connects two controller signals to update(),
 * which rereads the texts, visibility and symbol. The icon is redrawn through symbolIcon() only
 * when the symbol's name changes.
 */
#include "TrayMenu.h"

#include "CompanionController.h"
#include "SymbolImage.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QMenu>
#include <QPalette>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace {
QIcon symbolIcon(const QString &symbol)
{
    QFile file(QStringLiteral(":/Murvane/icons/%1.svg").arg(symbol));
    const QByteArray svg = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    const QColor colour = QApplication::palette().color(QPalette::WindowText);
    QIcon icon;
    // One rendering per size lets the tray pick a close match instead of scaling a single picture.
    for (const int size : { 16, 22, 24, 32, 48, 64 })
        icon.addPixmap(QPixmap::fromImage(SymbolImage::render(svg, QSize(size, size), colour)));
    return icon;
}
} // namespace

TrayMenu::TrayMenu(CompanionController *companion, std::function<void()> checkForUpdates,
    std::function<void()> showWindow, QObject *parent)
    : QObject(parent)
    , m_companion(companion)
{
    // A QMenu takes only a widget as parent, which this object is not, so the destructor deletes
    // it.
    m_menu = new QMenu;
    m_menu->setObjectName(QStringLiteral("companionMenu"));
    m_status = m_menu->addAction(QString());
    m_status->setEnabled(false);
    m_folder = m_menu->addAction(QString());
    m_folder->setEnabled(false);
    m_menu->addSeparator();
    m_menu->addAction(QStringLiteral("Choose folder\u2026"), companion, &CompanionController::chooseFolder);
    m_pair = m_menu->addAction(QStringLiteral("Pair with the website"), companion, &CompanionController::openPairWindow);
    m_menu->addAction(QStringLiteral("Check for Updates\u2026"), this, [checkForUpdates] {
        // Calling an empty std::function would throw.
        if (checkForUpdates)
            checkForUpdates();
    });
    m_menu->addSeparator();
    m_menu->addAction(QStringLiteral("Quit"), qApp, &QCoreApplication::quit);

    m_icon = new QSystemTrayIcon(this);
    m_icon->setToolTip(QStringLiteral("Murvane"));
    m_icon->setContextMenu(m_menu);
    connect(m_icon, &QSystemTrayIcon::activated, this, [showWindow](QSystemTrayIcon::ActivationReason reason) {
        // Trigger is the plain click; other activations, such as the context menu request, do not
        // show the window.
        if (reason == QSystemTrayIcon::Trigger && showWindow)
            showWindow();
    });
    connect(companion, &CompanionController::textsChanged, this, &TrayMenu::update);
    connect(companion, &CompanionController::isEnabledChanged, this, &TrayMenu::update);
    // Runs before show() so that the icon has a picture and the menu its texts when it appears.
    update();
    m_icon->show();
}

TrayMenu::~TrayMenu()
{
    // setContextMenu() does not take ownership; the icon itself is a child and goes with this
    // object.
    delete m_menu;
}

void TrayMenu::update()
{
    // The pointer turns null if the controller is deleted first; the last texts then stay.
    if (!m_companion)
        return;
    m_status->setText(m_companion->menuStatusText());
    m_folder->setText(m_companion->menuFolderText());
    m_pair->setVisible(m_companion->isEnabled());
    const QString symbol = m_companion->traySymbol();
    // m_symbol starts empty, so the first non-empty name sets the icon; later text changes with
    // the same symbol skip the rendering.
    if (symbol != m_symbol) {
        m_symbol = symbol;
        m_icon->setIcon(symbolIcon(symbol));
        // Tests and assistive tools read which symbol is shown.
        m_icon->setObjectName(symbol);
    }
}
