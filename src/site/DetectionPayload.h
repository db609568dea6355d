#pragma once

#include "Attempt.h"

#include <QByteArray>
#include <QDateTime>
#include <optional>

// The form in which an attempt goes to the web site as a detection, and the content hash that
// tells whether it changed since its last upload.
namespace DetectionPayload {

// The attempt's JSON form without its local file names ("recordingName", "originalName"), with
// sorted keys, compact, dates to the whole second in UTC. The same content always gives the same
// bytes. Nothing when the attempt cannot be encoded (a number that is not finite).
std::optional<QByteArray> encode(const Attempt &attempt);

// 64-bit FNV-1a over the bytes, as a signed integer (it may be negative).
qint64 contentHash(const QByteArray &bytes);

// The attempt's identifier as the ledger and the detection paths use it: upper-case, hyphenated.
QString identifier(const Attempt &attempt);

// "2026-03-01T20:15:07.250Z": UTC with milliseconds, as the upload body's "startedAt".
QString startedAtText(const QDateTime &time);

} // namespace DetectionPayload
