// A stand-in for a file manager in the window tests: a small window that offers the files named on
// its command line as a file manager offers them (a drag of their file URLs, to be copied). A press
// of the left button in the window starts the drag; the test moves the pointer with xdotool. The
// program prints "ready" once its window is shown, "dragging" when a drag starts and, when it
// ends, the action the target took ("copy", "move", "link" or "ignore"); "read after the drag"
// each time the target reads the data after that.
//
// A file manager keeps running after a drag, and the drop's target reads the data from it after
// the drag has ended here. With "--exit-after-drop" the program instead ends as soon as its drag
// ends, as some small drag tools do; the target then finds no source to read the data from.
#include <QApplication>
#include <QDrag>
#include <QFileInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QTextStream>
#include <QTimer>
#include <QUrl>
#include <QWidget>

namespace {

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
    DragSource source(urls, exitAfterDrop);
    source.move(0, 0);
    source.show();
    return app.exec();
}
