#pragma once

#include "LibraryIngestFiles.h"
#include "SiteAPI.h"

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>
#include <exception>
#include <memory>

// Adds audio files that the user dropped to the music folder and to the library on the web site:
// copies each into the top of the folder, tells the site the names and sizes, and, when the site
// matched any of them to library tracks, carries out the site's organisation plan (moves inside
// the folder) and gives files the modification dates the site wants. One importer per drop; every
// step runs one after the other, the disk work on a pool thread.
class LibraryIngest {
public:
    using Result = LibraryIngestResult;

    // The site's plan for one file: where it is and where it belongs, relative to the folder.
    struct Plan {
        QString audioFileId;
        QString fromPath;
        QString toPath;
    };
    // The modification time the site wants for one file (relative to the folder).
    struct Desired {
        QString filepath;
        QString mtime;
    };

    LibraryIngest(SiteAPI api, QString folder);

    static const QSet<QString> &audioExtensions() { return LibraryIngestFiles::audioExtensions(); }

    // Copies, registers and organises the dropped files. Throws the failure of the import request
    // (the copies then stay in the folder); the later steps never fail.
    QCoro::Task<Result> ingest(QStringList droppedFiles);

    // "Could not add the files. " and the client's line for the failure.
    static QString failureText(std::exception_ptr failure);

private:
    QCoro::Task<> organize();
    QCoro::Task<> restampDates();

    std::shared_ptr<const SiteAPI> m_api;
    QString m_folder;
};
