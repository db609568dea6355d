#pragma once

// Pieces shared by the file pipeline and the deep search: awaited hops to the GUI thread, the
// texts of errors and of numbers in status lines and log lines.

#include "LiveAnalyzer.h"
#include "Matcher.h"

#include <QPointer>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>

namespace MatcherSearch {

// Runs `work` on the GUI thread with the matcher and waits until it ran; false when the matcher
// is gone (then nothing ran). On the GUI thread itself it runs at once.
bool hop(const QPointer<Matcher> &matcher, const std::function<void(Matcher &)> &work);
// Posts `work` to the GUI thread without waiting; it runs only if the matcher still exists.
void post(const QPointer<Matcher> &matcher, std::function<void(Matcher &)> work);

// What the user reads of an error: its message.
QString localizedDescription(const std::exception &error);
// What the log keeps of an error: its domain, code, message and the library's own explanation.
QString fullDescription(const std::exception &error);

// An error kept for later (the last refused request), in both of its texts.
struct ErrorText {
    QString localized;
    QString full;
};

QString wholeSeconds(double seconds);
QString oneDecimal(double value);
double secondsSince(std::chrono::steady_clock::time_point start);

// The services a run uses: the ones given, else the standard ones over `sessions`.
LiveAnalyzer::Services completed(LiveAnalyzer::Services services, const CatalogueSessionFactory &sessions);

} // namespace MatcherSearch
