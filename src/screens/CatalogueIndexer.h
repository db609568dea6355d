#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <functional>

// Keeps the local catalogue in step with the user's music in the background: the XDG Music
// folder, the companion's music folder and the folders of the setting "catalogueFolders", read by
// `murvane-catalogue add` as a child process at the lowest CPU and disk priority on one core, so a
// damaged store or a held lock never touches the window. Its per-file lines are read only loosely,
// for the quiet progress line; its exit status says how it went.
class CatalogueIndexer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application makes the one catalogue indexer.")
    // True while the child runs.
    Q_PROPERTY(bool isIndexing READ isIndexing NOTIFY changed)
    // The quiet line: "Indexing your music…" and how far, or a short failure; empty otherwise.
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY changed)

public:
    // `tool` is the murvane-catalogue program; found beside this program when empty.
    explicit CatalogueIndexer(QString tool = {}, QObject *parent = nullptr);
    ~CatalogueIndexer() override;

    bool isIndexing() const { return m_process.state() != QProcess::NotRunning; }
    QString statusLine() const { return m_statusLine; }
    int filesAdded() const { return m_added; }

    // The folders to keep in step: those that exist, each once, in this order: `music`, the
    // companion's `companionFolder`, then `extra`.
    static QStringList folders(const QString &music, const QString &companionFolder, const QStringList &extra);
    // The program: $MURVANE_CATALOGUE_TOOL, else murvane-catalogue beside `programDir` (installed
    // side by side, or this build tree's tools folder), else on the PATH. Empty when none.
    static QString findTool(const QString &programDir);
    // The progress line for `added` files read so far.
    static QString progressText(int added);
    // The line after the child ended with `exitCode` (crashed: -1); empty when all went well.
    static QString finishedText(int exitCode, int added);

public slots:
    // Starts one run over `folders` unless one runs already or there is nothing to read.
    void start(const QStringList &folders);

signals:
    void changed();
    void finished(int exitCode);

private:
    void readOutput();
    void setStatusLine(const QString &line);

    QString m_tool;
    QProcess m_process;
    QByteArray m_pending;
    QString m_statusLine;
    int m_added = 0;
};
