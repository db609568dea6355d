#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <functional>
#include <optional>

// Keeps the local catalogue in step with the user's music in the background: the XDG Music
// folder, the companion's music folder and the folders of the setting "catalogueFolders", read by
// `murvane-catalogue add --remove-missing` as a child process at the lowest CPU and disk priority
// on one core, so a damaged store or a held lock never touches the window. The tool adds new
// files, reads changed ones again, takes out the tracks of files gone from these folders (never
// those added by hand from elsewhere) and keeps a damaged catalogue aside and makes it again from
// its files. It is run with --json: its events (how many files it reads, then one per file) come
// as one JSON object a line on standard output, which no file name can forge, for the quiet
// progress line and the result when it ends; its exit status says how it went. Its messages for
// people (standard error: FFmpeg's, the damage it found) go to the application log.
//
// A match that finds the catalogue damaged asks for the same run (rebuildDamaged()). The note
// that a damaged catalogue was kept aside and rebuilt stays until the window has been active for
// a while, so that the user sees it, and goes to the log as every result does.
class CatalogueIndexer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application makes the one catalogue indexer.")
    // True while the child runs.
    Q_PROPERTY(bool isIndexing READ isIndexing NOTIFY changed)
    // The quiet line: "Indexing your music…" and how far (files done of files found), then a
    // short result for a while, or a failure until the next run; empty otherwise.
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY changed)
    // Files the run reads (-1 until the tool has said) and those it is done with.
    Q_PROPERTY(int filesFound READ filesFound NOTIFY changed)
    Q_PROPERTY(int filesDone READ filesDone NOTIFY changed)

public:
    // A catalogue the run found damaged (or made by an older version), kept aside and made again.
    enum class Rebuild { none, damaged, outdated };
    // What a run did so far, as the tool's lines tell it.
    struct Tally {
        int found = -1;
        int done = 0;
        int added = 0;
        int updated = 0;
        int removed = 0;
        int skipped = 0;
        Rebuild rebuild = Rebuild::none;
    };
    // How long a result of a run that went well stays shown (a rebuild's: while the window is
    // active).
    static constexpr std::chrono::milliseconds kResultShown { 8000 };
    // A match that finds the catalogue damaged again this soon after asking for a run does not
    // ask for another one.
    static constexpr std::chrono::seconds kRebuildPause { 30 };

    // `tool` is the murvane-catalogue program; found beside this program when empty.
    explicit CatalogueIndexer(QString tool = {}, QObject *parent = nullptr);
    ~CatalogueIndexer() override;

    bool isIndexing() const { return m_process.state() != QProcess::NotRunning; }
    QString statusLine() const { return m_statusLine; }
    int filesFound() const { return m_tally.found; }
    int filesDone() const { return m_tally.done; }
    int filesAdded() const { return m_tally.added; }
    const Tally &tally() const { return m_tally; }
    void setResultShown(std::chrono::milliseconds shown) { m_resultShown = shown; }

    // The folders to keep in step: those that exist, each once, in this order: `music`, the
    // companion's `companionFolder`, then `extra`.
    static QStringList folders(const QString &music, const QString &companionFolder, const QStringList &extra);
    // The program: $MURVANE_CATALOGUE_TOOL, else murvane-catalogue beside `programDir` (installed
    // side by side, or this build tree's tools folder), else on the PATH. Empty when none.
    static QString findTool(const QString &programDir);
    // The progress line of a run so far.
    static QString progressText(const Tally &tally);
    // The line after the child ended with `exitCode` (crashed: -1): what the run did, or why it
    // could not.
    static QString finishedText(int exitCode, const Tally &tally);
    // Counts one line of the tool's standard output (a JSON event) into `tally`; false when it
    // says nothing countable.
    static bool count(const QByteArray &line, Tally &tally);

public slots:
    // Starts one run over `folders` unless one runs already or there is nothing to read.
    void start(const QStringList &folders);
    // The catalogue was found damaged while matching: a run over the folders of the last start
    // (a rebuild of the files it lists when there are none) keeps it aside and makes it again;
    // after the current run when one runs.
    void rebuildDamaged();
    // Whether the window is active, for the time a rebuild's note stays.
    void setWindowActive(bool active);

signals:
    void changed();
    void finished(int exitCode);

private:
    void readOutput();
    void readMessages();
    void setStatusLine(const QString &line);
    void run(const QStringList &arguments);
    void holdResult();

    QString m_tool;
    QProcess m_process;
    QByteArray m_pending;
    QByteArray m_pendingMessages;
    QStringList m_folders;
    bool m_runAgain = false;
    bool m_windowActive = false;
    // A note to keep until the window has been active for m_resultShown.
    bool m_holdUntilSeen = false;
    std::optional<std::chrono::steady_clock::time_point> m_lastRebuildAsked;
    QString m_statusLine;
    Tally m_tally;
    QTimer m_resultTimer;
    std::chrono::milliseconds m_resultShown = kResultShown;
};
