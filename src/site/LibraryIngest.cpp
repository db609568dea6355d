/*
 * Runs a drop through copying, one import request and, if the site reports matches, moves and new
 * dates. Disk work goes to pool threads through free functions that get their data by value, and
 * the coroutines wait for each job before the next step. Failures of the import request reach the
 * caller, whereas the two later steps swallow those of their own requests. The importer must
 * outlive the task of ingest(), since its members are read again after waits.
 */
#include "LibraryIngest.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtConcurrent>

namespace {

struct Copied {
    QString filename;
    qint64 size = 0;
};

struct CopyOutcome {
    QList<Copied> copies;
    int skipped = 0;
};

// Runs on a pool thread and touches no importer state. The copies keep the order of the drop, and
// one bad file does not stop the others.
CopyOutcome copyAll(const QString &folder, const QStringList &dropped)
{
    CopyOutcome outcome;
    for (const QString &path : dropped) {
        if (!LibraryIngestFiles::isAudioFileName(QFileInfo(path).fileName())) {
            ++outcome.skipped;
            continue;
        }
        const auto copy = LibraryIngestFiles::copyIntoFolder(folder, path);
        if (!copy) {
            // A copy that failed counts as skipped, just like a name without an audio extension.
            ++outcome.skipped;
            continue;
        }
        const QFileInfo info(*copy);
        // The name is taken from the finished copy, not from the drop: if "song.mp3" was taken,
        // the site must hear "song 2.mp3".
        outcome.copies.append(Copied { info.fileName(), info.exists() ? info.size() : 0 });
    }
    return outcome;
}

// A list of objects whose named members are all texts; nothing when the answer has another shape.
std::optional<QList<QStringList>> textRecords(const QByteArray &body, const QStringList &keys)
{
    // An empty array gives an empty list, which differs from nothing. One bad element rejects the
    // whole answer, so callers may index the fields without checks, in the order of `keys`.
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isArray())
        return std::nullopt;
    QList<QStringList> records;
    for (const QJsonValue &element : document.array()) {
        if (!element.isObject())
            return std::nullopt;
        QStringList fields;
        for (const QString &key : keys) {
            const QJsonValue value = element.toObject().value(key);
            if (!value.isString())
                return std::nullopt;
            fields.append(value.toString());
        }
        records.append(fields);
    }
    return records;
}

// Gives 0 for unreadable JSON, a missing list or a list with any element that is not a text;
// ingest() then leaves out the later steps.
int matchedCount(const QByteArray &body)
{
    const QJsonValue paths
        = QJsonDocument::fromJson(body).object().value(QStringLiteral("matchedPaths"));
    if (!paths.isArray())
        return 0;
    const QJsonArray list = paths.toArray();
    for (const QJsonValue &path : list) {
        if (!path.isString())
            return 0;
    }
    return int(list.size());
}

void restampAll(const QString &folder, const QList<LibraryIngest::Desired> &entries)
{
    for (const LibraryIngest::Desired &entry : entries)
        LibraryIngestFiles::restampIfNeeded(folder, entry.filepath, entry.mtime);
}

} // namespace

LibraryIngest::LibraryIngest(SiteAPI api, QString folder)
    : m_api(std::make_shared<const SiteAPI>(std::move(api)))
    , m_folder(std::move(folder))
{ }

QString LibraryIngest::failureText(std::exception_ptr failure)
{
    return QStringLiteral("Could not add the files. ") + SiteAPI::userMessage(failure);
}

QCoro::Task<LibraryIngest::Result> LibraryIngest::ingest(QStringList droppedFiles)
{
    // A local share of the client keeps it alive across the waits of this coroutine.
    const auto api = m_api;
    QFuture<CopyOutcome> copying = QtConcurrent::run(copyAll, m_folder, droppedFiles);
    const CopyOutcome outcome = co_await copying;
    Result result;
    result.added = int(outcome.copies.size());
    result.skipped = outcome.skipped;
    // Nothing was copied, so the site is not contacted; the skipped count still reaches the
    // caller.
    if (outcome.copies.isEmpty())
        co_return result;

    QJsonArray files;
    for (const Copied &copy : outcome.copies)
        files.append(QJsonObject {
            { QStringLiteral("filename"), copy.filename }, { QStringLiteral("size"), copy.size } });
    const QByteArray body = QJsonDocument(
        QJsonObject { { QStringLiteral("files"),
            files } }).toJson(QJsonDocument::Compact);
    const SiteAPI::Response response = co_await api->send(
        QStringLiteral("/api/files/scan-import"), QStringLiteral("POST"), body);
    // Throws for a refused status, before any of the answer is used.
    SiteAPI::check(response.status);

    result.matched = matchedCount(response.body);
    // The moves come first: dates are applied by path, so the list of dates is requested only once
    // the moves have been made and reported.
    if (result.matched > 0) {
        co_await organize();
        co_await restampDates();
    }
    co_return result;
}

QCoro::Task<> LibraryIngest::organize()
{
    const auto api = m_api;
    std::optional<QList<QStringList>> records;
    try {
        const SiteAPI::Response response = co_await api->send(
            QStringLiteral("/api/tracks/needs-organize"), QStringLiteral("GET"));
        SiteAPI::check(response.status);
        records = textRecords(response.body,
            { QStringLiteral("audioFileId"), QStringLiteral("fromPath"),
                QStringLiteral("toPath") });
    } catch (...) {
        co_return;
    }
    if (!records)
        co_return;

    // The plan is carried out as the site gives it, without limiting it to the files of this drop.
    // One move and its report end before the next begins.
    for (const QStringList &fields : *records) {
        const Plan plan { fields[0], fields[1], fields[2] };
        QFuture<bool> moving = QtConcurrent::run(
            LibraryIngestFiles::moveInsideFolder, m_folder, plan.fromPath, plan.toPath);
        const bool moved = co_await moving;
        // The site is told of a new path only after the file really moved; a refused or failed
        // move leaves its record as it was.
        if (!moved)
            continue;
        // The move stays even when the site refuses to hear of it.
        try {
            const QByteArray body = QJsonDocument(
                QJsonObject { { QStringLiteral("newFilepath"),
                    plan.toPath } }).toJson(QJsonDocument::Compact);
            // The identifier comes from the site's answer and is put through pathSegment() before
            // it becomes part of the request path.
            const SiteAPI::Response response = co_await api->send(QStringLiteral("/api/files/")
                    + SiteAPI::pathSegment(plan.audioFileId) + QStringLiteral("/relocate"),
                QStringLiteral("PATCH"), body);
            SiteAPI::check(response.status);
        } catch (...) { }
    }
}

QCoro::Task<> LibraryIngest::restampDates()
{
    const auto api = m_api;
    std::optional<QList<QStringList>> records;
    try {
        const SiteAPI::Response response
            = co_await api->send(QStringLiteral("/api/files/desired-dates"), QStringLiteral("GET"));
        SiteAPI::check(response.status);
        records
            = textRecords(response.body, { QStringLiteral("filepath"), QStringLiteral("mtime") });
    } catch (...) {
        co_return;
    }
    if (!records)
        co_return;
    QList<Desired> entries;
    for (const QStringList &fields : *records)
        entries.append(Desired { fields[0], fields[1] });
    // All dates are set in a single pool job, and the outcome for each file is dropped.
    QFuture<void> stamping = QtConcurrent::run(restampAll, m_folder, entries);
    co_await stamping;
}
