#pragma once

#include "Attempt.h"
#include "CandidateListModel.h"
#include "DeepSearchDisplay.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <optional>

// One attempt as its row shows it: header texts, status chip, content by result, the cards of a
// match, the recording bar's file and the deep-search line. Every text comes from the row rules;
// the view only lays them out.
class AttemptRowModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The attempt from QML: its JSON form as an object or a text (the history list's rows).
    Q_PROPERTY(QVariant attemptValue READ attemptValue WRITE setAttemptValue NOTIFY changed)
    Q_PROPERTY(bool hasAttempt READ hasAttempt NOTIFY changed)
    Q_PROPERTY(QString attemptID READ attemptID NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString sourceSymbol READ sourceSymbol NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QString chipText READ chipText NOTIFY changed)
    // "green", "red" or "secondary": the theme's colour of that name.
    Q_PROPERTY(QString chipColor READ chipColor NOTIFY changed)
    // "cards", "failure", "placeholder", "listening" or "noMatch".
    Q_PROPERTY(QString contentKind READ contentKind NOTIFY changed)
    Q_PROPERTY(QString contentText READ contentText NOTIFY changed)
    Q_PROPERTY(QString placeholderName READ placeholderName NOTIFY changed)
    Q_PROPERTY(CandidateListModel *cards READ cards CONSTANT)
    Q_PROPERTY(QUrl mediaURL READ mediaURL NOTIFY changed)
    Q_PROPERTY(QString recordingTitle READ recordingTitle NOTIFY changed)
    Q_PROPERTY(bool isFile READ isFile NOTIFY changed)
    // The deep-search status shown under the row, or in the placeholder while a file is read.
    Q_PROPERTY(bool showsDeepSearchLine READ showsDeepSearchLine NOTIFY changed)
    Q_PROPERTY(bool hasStatus READ hasStatus NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    // The fraction done, or −1 when no fraction is known.
    Q_PROPERTY(double statusProgress READ statusProgress NOTIFY changed)
    Q_PROPERTY(bool statusRunning READ statusRunning NOTIFY changed)

public:
    explicit AttemptRowModel(QObject *parent = nullptr);

    void setAttempt(const std::optional<Attempt> &attempt);
    const std::optional<Attempt> &attempt() const { return m_attempt; }
    // An attempt in the history file's JSON form, for previews and tests; false when it does not
    // read as one.
    Q_INVOKABLE bool setAttemptJson(const QString &json);
    QVariant attemptValue() const { return m_attemptValue; }
    void setAttemptValue(const QVariant &value);
    // Where media files are looked up; the matcher's recordings folder unless set.
    void setRecordingsFolder(const QString &folder);

    bool hasAttempt() const { return m_attempt.has_value(); }
    QString attemptID() const;
    QString title() const;
    QString sourceSymbol() const;
    QString subtitle() const;
    QString chipText() const;
    QString chipColor() const;
    QString contentKind() const;
    QString contentText() const;
    QString placeholderName() const;
    CandidateListModel *cards() { return &m_cards; }
    QUrl mediaURL() const { return m_mediaURL; }
    QString recordingTitle() const;
    bool isFile() const;
    bool showsDeepSearchLine() const;
    bool hasStatus() const { return m_status.has_value(); }
    QString statusText() const;
    double statusProgress() const;
    bool statusRunning() const;

    // The recording bar: pauses or resumes the file when `source` (the window's source player)
    // already holds it; otherwise closes `preview` first, so no preview plays over the recording,
    // and loads the file into `source` (not owned, so closing never deletes it). A recording the
    // desktop's players cannot read (Core Audio Format) plays from a WAV copy made off the GUI
    // thread in a fresh temporary folder, which the player owns and deletes when it closes.
    Q_INVOKABLE void playRecording(QObject *source, QObject *preview) const;
    // Whether the source player's loaded file (its `url`) is this row's file or its copy.
    Q_INVOKABLE bool holds(const QUrl &playerURL) const;
    // The file in the desktop's file manager (its folder when no file manager answers).
    Q_INVOKABLE void showInFolder() const;
    // The file's path on the clipboard.
    Q_INVOKABLE void copyPath() const;

signals:
    void changed();

private:
    std::optional<Attempt> m_attempt;
    CandidateListModel m_cards;
    QUrl m_mediaURL;
    QString m_recordingsFolder;
    QVariant m_attemptValue;
    // The deep-search status of the attempt, as the row or its placeholder shows it.
    std::optional<DeepSearchDisplay::Shown> m_status;
};
