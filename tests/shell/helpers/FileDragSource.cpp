// A stand-in for a file manager in the window tests: a small window that offers the files named on
// its command line as a file manager offers them (a drag of their file URLs, to be copied). A press
// of the left button in the window starts the drag; the test moves the pointer with xdotool. The
// program prints "ready" once its window is shown, "dragging" when a drag starts and, when it
// ends, the action the target took ("copy", "move", "link" or "ignore"); "read after the drag"
// each time the target reads the data after that. When the target says it has finished with the
// drop (its XdndFinished message), the program prints what the target said there: "finished
// accepted copy" (or move, link) or "finished refused". That, not the action the drag reports, is
// what a file manager shows: Qt's drag reports the last status the target sent while hovering.
//
// A file manager keeps running after a drag, and the drop's target reads the data from it after
// the drag has ended here. With "--exit-after-drop" the program instead ends as soon as its drag
// ends, as some small drag tools do; the target then finds no source to read the data from.
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDrag>
#include <QFileInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QTextStream>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(qstrlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// Prints what the drop's target says when it has finished with the drop.
class FinishedWatch : public QAbstractNativeEventFilter {
public:
    explicit FinishedWatch(xcb_connection_t *connection)
        : m_finished(internAtom(connection, "XdndFinished"))
        , m_copy(internAtom(connection, "XdndActionCopy"))
        , m_move(internAtom(connection, "XdndActionMove"))
        , m_link(internAtom(connection, "XdndActionLink"))
    {
    }

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            return false;
        const auto *client = reinterpret_cast<const xcb_client_message_event_t *>(event);
        if (client->type != m_finished || client->format != 32)
            return false;
        // The second field's lowest bit: whether the target took the drop; the third: the action it did.
        const bool accepted = client->data.data32[1] & 1;
        const xcb_atom_t action = client->data.data32[2];
        const char *name = action == m_copy ? "copy" : action == m_move ? "move" : action == m_link ? "link" : "none";
        if (accepted)
            QTextStream(stdout) << "finished accepted " << name << Qt::endl;
        else
            QTextStream(stdout) << "finished refused" << Qt::endl;
        return false; // Qt ends its side of the drag as it would
    }

private:
    xcb_atom_t m_finished;
    xcb_atom_t m_copy;
    xcb_atom_t m_move;
    xcb_atom_t m_link;
};

// The drag's data; it says when the target reads it after the drag has ended here.
class ReportingMimeData : public QMimeData {
public:
    bool ended = false;

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override
    {
        if (ended)
            QTextStream(stdout) << "read after the drag" << Qt::endl;
        return QMimeData::retrieveData(mimeType, type);
    }
};

class DragSource : public QWidget {
public:
    DragSource(QList<QUrl> urls, bool exitAfterDrop)
        : m_urls(std::move(urls))
        , m_exitAfterDrop(exitAfterDrop)
    {
        setWindowTitle(QStringLiteral("File drag source"));
        setFixedSize(160, 120);
        setAutoFillBackground(true);
        QPalette colours = palette();
        colours.setColor(QPalette::Window, QColor(40, 120, 200));
        setPalette(colours);
    }

protected:
    void showEvent(QShowEvent *event) override
    {
        QWidget::showEvent(event);
        QTimer::singleShot(0, this, [] { QTextStream(stdout) << "ready" << Qt::endl; });
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        auto *data = new ReportingMimeData;
        data->setUrls(m_urls);
        auto *drag = new QDrag(this);
        drag->setMimeData(data);
        QTextStream(stdout) << "dragging" << Qt::endl;
        const Qt::DropAction action = drag->exec(Qt::CopyAction, Qt::CopyAction);
        data->ended = true;
        QTextStream(stdout) << actionName(action) << Qt::endl;
        // The drop itself still reaches the target as the program ends, but no request of the
        // target (for the data) is answered any more.
        if (m_exitAfterDrop)
            QTimer::singleShot(0, qApp, &QApplication::quit);
    }

private:
    static const char *actionName(Qt::DropAction action)
    {
        switch (action) {
        case Qt::CopyAction:
            return "copy";
        case Qt::MoveAction:
            return "move";
        case Qt::LinkAction:
            return "link";
        default:
            return "ignore";
        }
    }

    QList<QUrl> m_urls;
    bool m_exitAfterDrop;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QList<QUrl> urls;
    bool exitAfterDrop = false;
    for (const QString &argument : app.arguments().mid(1)) {
        if (argument == QStringLiteral("--exit-after-drop"))
            exitAfterDrop = true;
        else if (argument.contains(QStringLiteral("://")))
            urls.append(QUrl(argument));
        else
            urls.append(QUrl::fromLocalFile(QFileInfo(argument).absoluteFilePath()));
    }
    const auto *x11 = app.nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return 2;
    FinishedWatch watch(x11->connection());
    app.installNativeEventFilter(&watch);
    DragSource source(urls, exitAfterDrop);
    source.move(0, 0);
    source.show();
    return app.exec();
}
