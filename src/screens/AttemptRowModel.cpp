/*
 * Presents one attempt to the user interface as plain texts, names and flags, and carries out the
 * actions on its recording. Every way of setting the attempt ends in setAttempt(), which derives
 * the cards, the status and the media address and then emits changed(); the getters compute the
 * rest on demand from the stored attempt. Playing may first convert the recording to a temporary
 * WAV file on a pool thread, then returns to the GUI thread to load it. The tables of copies are
 * shared by all rows, so any row of the same recording recognises its copy in the player.
 */
#include "AttemptRowModel.h"

#include "AppLog.h"
#include "AttemptRowText.h"
#include "DesktopLinks.h"
#include "Matcher.h"
#include "PreviewPlaying.h"
#include "RecordingCopy.h"
#include "SourcePlaying.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QTemporaryDir>
#include <QThreadPool>

#include <QJsonDocument>
#include <QJsonObject>

AttemptRowModel::AttemptRowModel(QObject *parent)
    : QObject(parent)
{ }

void AttemptRowModel::setRecordingsFolder(const QString &folder)
{
    m_recordingsFolder = folder;
    // The media path depends on the folder, so the same attempt is set again to resolve it anew.
    setAttempt(m_attempt);
}

void AttemptRowModel::setAttempt(const std::optional<Attempt> &attempt)
{
    m_attempt = attempt;
    m_cards.setCandidates(attempt && attempt->result.isMatched()
            ? AttemptRowText::matchedCandidates(*attempt)
            : QList<Candidate>());
    // Cleared first, because the new attempt may have neither a status nor a file and would
    // otherwise show those of the previous one.
    m_status.reset();
    m_mediaURL.clear();
    if (attempt) {
        if (attempt->deepSearchStatus)
            m_status = DeepSearchDisplay::shown(*attempt->deepSearchStatus);
        const QString folder
            = m_recordingsFolder.isEmpty() ? Matcher::recordingsFolder() : m_recordingsFolder;
        if (const std::optional<QString> path = AttemptRowText::mediaPath(*attempt, folder))
            m_mediaURL = QUrl::fromLocalFile(*path);
    }
    // Emitted last, so that listeners read cards, status and address of the same attempt.
    emit changed();
}

bool AttemptRowModel::setAttemptJson(const QString &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    // A text that cannot be read leaves the present attempt in place; setAttemptValue() is the
    // caller that clears it instead.
    if (error.error != QJsonParseError::NoError)
        return false;
    const std::optional<Attempt> attempt = attemptFromJson(document.object());
    if (!attempt)
        return false;
    setAttempt(attempt);
    return true;
}

void AttemptRowModel::setAttemptValue(const QVariant &value)
{
    // Stored before the conversion, since setAttempt() emits changed() and the value should
    // already be the new one by then.
    m_attemptValue = value;
    if (!value.isValid() || value.isNull()) {
        setAttempt(std::nullopt);
        return;
    }
    // The history list hands its rows over as attempt values.
    if (value.metaType() == QMetaType::fromType<Attempt>()) {
        setAttempt(value.value<Attempt>());
        return;
    }
    if (value.typeId() == QMetaType::QString) {
        if (!setAttemptJson(value.toString()))
            setAttempt(std::nullopt);
        return;
    }
    // Other values are treated as a map of the attempt's JSON fields; one that cannot become a map
    // is read as an empty object.
    setAttempt(attemptFromJson(QJsonObject::fromVariantMap(value.toMap())));
}

QString AttemptRowModel::attemptID() const
{
    return m_attempt ? uuidText(m_attempt->id) : QString();
}

QString AttemptRowModel::title() const
{
    return m_attempt ? AttemptRowText::title(*m_attempt) : QString();
}

QString AttemptRowModel::sourceSymbol() const
{
    return m_attempt ? AttemptRowText::sourceSymbol(m_attempt->source) : QString();
}

QString AttemptRowModel::subtitle() const
{
    return m_attempt ? AttemptRowText::subtitle(*m_attempt) : QString();
}

QString AttemptRowModel::chipText() const
{
    return m_attempt ? AttemptRowText::chip(*m_attempt).text : QString();
}

QString AttemptRowModel::chipColor() const
{
    if (!m_attempt)
        return QStringLiteral("secondary");
    switch (AttemptRowText::chip(*m_attempt).color) {
    case AttemptRowText::ChipColor::green:
        return QStringLiteral("green");
    case AttemptRowText::ChipColor::red:
        return QStringLiteral("red");
    case AttemptRowText::ChipColor::secondary:
        break;
    }
    return QStringLiteral("secondary");
}

// Empty without an attempt, which is distinct from "noMatch", the answer for an attempt that found
// nothing.
QString AttemptRowModel::contentKind() const
{
    if (!m_attempt)
        return {};
    switch (AttemptRowText::contentKind(*m_attempt)) {
    case AttemptRowText::ContentKind::cards:
        return QStringLiteral("cards");
    case AttemptRowText::ContentKind::failure:
        return QStringLiteral("failure");
    case AttemptRowText::ContentKind::placeholder:
        return QStringLiteral("placeholder");
    case AttemptRowText::ContentKind::listening:
        return QStringLiteral("listening");
    case AttemptRowText::ContentKind::noMatch:
        break;
    }
    return QStringLiteral("noMatch");
}

QString AttemptRowModel::contentText() const
{
    return m_attempt ? AttemptRowText::contentText(*m_attempt) : QString();
}

QString AttemptRowModel::placeholderName() const
{
    return m_attempt ? AttemptRowText::placeholderName(*m_attempt) : QString();
}

QString AttemptRowModel::recordingTitle() const
{
    return m_attempt ? AttemptRowText::recordingTitle(*m_attempt) : QString();
}

bool AttemptRowModel::isFile() const
{
    return m_attempt && m_attempt->source == AudioSourceKind::file;
}

bool AttemptRowModel::showsDeepSearchLine() const
{
    return m_attempt && AttemptRowText::showsDeepSearchLine(*m_attempt);
}

QString AttemptRowModel::statusText() const
{
    // A file being read without a status yet shows the working line.
    return m_status ? m_status->text : QStringLiteral("Working\u2026");
}

double AttemptRowModel::statusProgress() const
{
    // -1 stands for unknown progress, so a real progress of 0 stays distinguishable from it.
    return m_status && m_status->progress ? *m_status->progress : -1.0;
}

bool AttemptRowModel::statusRunning() const
{
    // Without a status the row counts as running, in step with the working line of statusText().
    return m_status ? m_status->isRunning : true;
}

namespace {

// The playable copies of recordings now in use, by the copy's URL: the row of the recording
// knows its copy in the source player. GUI thread only.
QHash<QUrl, QUrl> &copies()
{
    static QHash<QUrl, QUrl> byCopy;
    return byCopy;
}

// Recordings whose copy is being made, so a second click does not make another.
QSet<QUrl> &copying()
{
    static QSet<QUrl> recordings;
    return recordings;
}

} // namespace

bool AttemptRowModel::holds(const QUrl &playerURL) const
{
    if (m_mediaURL.isEmpty() || playerURL.isEmpty())
        return false;
    // For an address that is no known copy, value() gives an empty URL, which cannot equal the
    // media address checked above.
    return playerURL == m_mediaURL || copies().value(playerURL) == m_mediaURL;
}

// Toggles the player when it already holds this recording, and otherwise loads it, through a WAV
// copy where one is needed. Loading happens later, after the call has returned.
void AttemptRowModel::playRecording(QObject *source, QObject *preview) const
{
    auto *player = qobject_cast<SourcePlaying *>(source);
    if (!player || m_mediaURL.isEmpty())
        return;
    if (holds(source->property("url").toUrl())) {
        player->toggle();
        return;
    }
    // The work below outlives this call, so it captures copies and guarded pointers but not the
    // row, which may show another attempt or be gone by then.
    const QUrl recording = m_mediaURL;
    const QString title = recordingTitle();
    const QPointer<SourcePlaying> target(player);
    const QPointer<PreviewPlaying> previews(qobject_cast<PreviewPlaying *>(preview));
    const auto play = [target, previews, title](const QUrl &file, bool owned) {
        if (!target)
            return;
        // The preview is closed only now, when the recording is ready to load, so it is not cut
        // off while the copy is being made.
        if (previews)
            previews->close();
        target->load(file, title, owned, std::nullopt, std::nullopt, std::nullopt);
    };
    if (copying().contains(recording))
        return;
    copying().insert(recording);
    // Conversion would block the GUI thread. The job itself leaves both shared tables alone; they
    // are touched only before it starts and in the queued call after it.
    QThreadPool::globalInstance()->start([recording, play] {
        const QString path = recording.toLocalFile();
        QString copy;
        if (RecordingCopy::needsCopy(path.toStdString())) {
            QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/murvane-play-XXXXXX"));
            // The folder object dies at the end of this block, but the player needs the file
            // afterwards.
            folder.setAutoRemove(false);
            // Each copy has its own folder, so the name can stay recognisable without clashing:
            // "talk.one.m4a" becomes "talk.one.wav".
            const QString name = QFileInfo(path).completeBaseName() + QStringLiteral(".wav");
            try {
                // Thrown inside the try block so that a missing folder takes the same path as a
                // failed conversion: logged, then played from the original file.
                if (!folder.isValid())
                    throw AudioError(RecordingCopy::kErrorDomain, int(RecordingCopy::ErrorCode::cannotWrite),
                        "Cannot write the copy", "no temporary folder");
                copy = QDir(folder.path()).filePath(name);
                RecordingCopy::toWav(path.toStdString(), copy.toStdString());
            } catch (const AudioError &error) {
                appLog(QStringLiteral("PLAY copy-failed file=%1 reason=%2 %3")
                           .arg(QFileInfo(path).fileName(), QString::fromStdString(error.message()),
                               QString::fromStdString(error.detail())));
                if (folder.isValid())
                    QDir(folder.path()).removeRecursively();
                // The name was set before the conversion ran; left in place, it would pass for a
                // finished copy.
                copy.clear();
            }
        }
        // Posted to the application object, which lives on the GUI thread and does not depend on
        // the row's lifetime.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [recording, copy, play] {
                // Done before the two outcomes part, so the recording can be played again after a
                // failure as well.
                copying().remove(recording);
                if (copy.isEmpty()) {
                    // Readable as it is, or the copy failed: the player tries the file itself and
                    // shows what it can.
                    play(recording, false);
                    return;
                }
                const QUrl copyURL = QUrl::fromLocalFile(copy);
                // Forget copies the player has let go of (it deleted them).
                for (auto it = copies().begin(); it != copies().end();)
                    it = QFileInfo::exists(it.key().toLocalFile()) ? std::next(it) : copies().erase(it);
                // Entered before loading, so that holds() already knows the copy when the player's
                // address changes.
                copies().insert(copyURL, recording);
                // Owned, so the player may delete the copy; the recording itself is passed above
                // as not owned.
                play(copyURL, true);
            },
            Qt::QueuedConnection);
    });
}

void AttemptRowModel::showInFolder() const
{
    if (m_mediaURL.isEmpty())
        return;
    const QUrl file = m_mediaURL;
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(file.toLocalFile()).absolutePath());
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("ShowItems"));
    // ShowItems takes encoded URIs, so a blank in the name travels as %20, and then a startup
    // identifier, left empty here.
    call << QStringList { file.toString(QUrl::FullyEncoded) } << QString();
    // Asked without waiting; a desktop without a file manager service opens the folder instead.
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 3000));
    // The watcher is its own context and deletes itself, and the folder is captured by value, so
    // the answer may arrive after the row is gone. No reply within 3000 ms counts as an error too
    // and opens the folder.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [folder](QDBusPendingCallWatcher *w) {
        if (w->isError())
            DesktopLinks::open(folder);
        w->deleteLater();
    });
}

void AttemptRowModel::copyPath() const
{
    if (m_mediaURL.isEmpty())
        return;
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(m_mediaURL.toLocalFile());
}
