/*
 * Takes work from other threads to the GUI thread, words errors and numbers, finds free recording
 * names, and prepares and signs audio for matching. hop and post share one pattern: both queue a
 * lambda on the application object, and the lambda tests the guarded matcher pointer only once it
 * runs there. hop blocks its caller until then, post does not. Naming works in two steps, since
 * freeRecordingName only looks while createUnderFreeName makes the file and looks again when the
 * name was taken. None of these functions keeps state between calls.
 */
#include "MatcherSearchSupport.h"

#include "AudioError.h"
#include "CatalogueError.h"
#include "DeepSearchMatch.h"
#include "FileIdentify.h"
#include "Matcher.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>

namespace MatcherSearch {

bool hop(const QPointer<Matcher> &matcher, const std::function<void(Matcher &)> &work)
{
    QCoreApplication *application = QCoreApplication::instance();
    // A blocking call needs the GUI thread's event loop to answer it; during shutdown that answer
    // might never come, so the caller gets false instead of a wait.
    if (!application || QCoreApplication::closingDown())
        return false;
    // A blocking queued call to the caller's own thread would deadlock, so here the work is called
    // directly.
    if (QThread::currentThread() == application->thread()) {
        if (!matcher)
            return false;
        work(*matcher);
        return true;
    }
    // The application object is the context: it outlives every matcher, and the matcher is
    // looked at only on its own thread.
    bool ran = false;
    // The lambda may use matcher, work and ran by reference because this call returns only after
    // the lambda has finished.
    QMetaObject::invokeMethod(
        application,
        [&] {
            if (matcher) {
                work(*matcher);
                ran = true;
            }
        },
        Qt::BlockingQueuedConnection);
    return ran;
}

void post(const QPointer<Matcher> &matcher, std::function<void(Matcher &)> work)
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return;
    // This lambda outlives the call, so it holds its own guarded pointer and its own work. Even
    // when post is called on the GUI thread, the work waits for the event loop and does not run
    // inside post.
    QMetaObject::invokeMethod(
        application,
        [matcher, work = std::move(work)] {
            if (matcher)
                work(*matcher);
        },
        Qt::QueuedConnection);
}

QString localizedDescription(const std::exception &error)
{
    // The application keeps a damaged catalogue aside and rebuilds it at once (the catalogue
    // indexer, on Matcher::catalogueDamaged): the user needs no command, only to try again.
    if (isDamagedCatalogue(error))
        return damagedCatalogueText();
    return QString::fromUtf8(error.what());
}

bool isDamagedCatalogue(const std::exception &error)
{
    // The domain is compared as well as the code, so an equal number from another domain does not
    // count. An exception that is no AudioError gives a null pointer here and the answer false.
    const auto *audio = dynamic_cast<const AudioError *>(&error);
    return audio && audio->domain() == CatalogueError::kDomain && audio->code() == int(CatalogueError::Code::damaged);
}

QString damagedCatalogueText()
{
    return QStringLiteral("The catalogue is damaged; it is being rebuilt from its files. Try again when that is done.");
}

QString fullDescription(const std::exception &error)
{
    // With domain D, code 3, message M and detail X the text is "D error 3: M (X)"; an empty
    // detail drops the brackets. Other exceptions have only their what() text.
    if (const auto *audio = dynamic_cast<const AudioError *>(&error)) {
        QString text = QString::fromStdString(audio->domain()) + QStringLiteral(" error ")
            + QString::number(audio->code()) + QStringLiteral(": ")
            + QString::fromUtf8(audio->what());
        if (!audio->detail().empty())
            text += QStringLiteral(" (") + QString::fromStdString(audio->detail())
                + QLatin1Char(')');
        return text;
    }
    return QString::fromUtf8(error.what());
}

QString wholeSeconds(double seconds)
{
    // floor goes down rather than toward zero: 12.9 gives "12", and -0.5 gives "-1".
    return QString::number(static_cast<long long>(std::floor(seconds)));
}

QString oneDecimal(double value)
{
    // C's printf, not Qt's formatter: Qt rounds exact halves up (1.25 gives "1.3"), while every
    // other number this program prints rounds them as printf does ("1.2"), and live and file
    // lines must read alike.
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", value);
    return QString::fromLatin1(text);
}

QString freeRecordingName(const QString &folder)
{
    const QString name = Matcher::recordingName();
    if (!QFileInfo::exists(folder + QLatin1Char('/') + name))
        return name;
    const QString stem = name.chopped(4); // without ".caf"
    // Counting starts at 2: when a.caf is taken, a-2.caf is tried, then a-3.caf, until one is
    // absent. The name is not reserved, so another recording can still take it before the file is
    // made.
    for (int n = 2;; ++n) {
        const QString numbered
            = stem + QLatin1Char('-') + QString::number(n) + QStringLiteral(".caf");
        if (!QFileInfo::exists(folder + QLatin1Char('/') + numbered))
            return numbered;
    }
}

std::optional<QString> createUnderFreeName(
    const QString &folder, QString name, const std::function<bool(const QString &path)> &create)
{
    // Bounded: a folder where every name keeps being taken is given up on.
    for (int tries = 0; tries < 100; ++tries) {
        const QString path = folder + QLatin1Char('/') + name;
        if (create(path))
            return name;
        // exists() follows links and answers false for one whose target is gone, although the name
        // itself is in use; the link test keeps that case from passing for another kind of
        // failure.
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            return std::nullopt; // failed for another reason than a taken name
        name = freeRecordingName(folder);
    }
    return std::nullopt;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    // The steady clock is not moved when the system time is set, so the span stays a true elapsed
    // time.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

PcmBufferPtr renderInput(const PcmBufferPtr &audio, const DeepSearch::Variant &variant)
{
    constexpr double kLookAheadSeconds = 1.0;
    // With the 12 s window and a factor of 1.5 this is 12 x 1.5 + 1 = 19 s of source audio.
    const double seconds = DeepSearch::kSignatureWindowSeconds * static_cast<double>(variant.factor)
        + kLookAheadSeconds;
    // Written as a negated comparison so that a NaN also takes this branch. Audio no longer than
    // the wanted span is handed back through the same pointer, without a slice.
    if (!(seconds > 0) || seconds >= audio->duration())
        return audio;
    return FileIdentify::slice(audio, 0.0, seconds);
}

std::vector<SignedWindow> signAll(const std::function<Signature(const PcmBuffer &)> &sign,
    const std::vector<PcmBufferPtr> &buffers)
{
    // One slot for each buffer exists before any thread starts. An index is claimed by one thread
    // only, so the threads write to different elements and need no lock.
    std::vector<SignedWindow> signedWindows(buffers.size());
    std::atomic<std::size_t> next { 0 };
    const auto work = [&] {
        // The atomic increment hands out the indices; a thread that finishes early takes the next
        // buffer, so one slow buffer does not hold up the rest.
        for (std::size_t i = next++; i < buffers.size(); i = next++) {
            try {
                signedWindows[i].signature = sign(*buffers[i]);
            } catch (...) {
                // An exception leaving a thread's function would end the program, so it is kept in
                // the buffer's own slot and the other buffers are still signed.
                signedWindows[i].error = std::current_exception();
            }
        }
    };
    const std::size_t helpers
        = std::min<std::size_t>(buffers.size(), std::max(1u, std::thread::hardware_concurrency()))
        - 1;
    std::vector<std::jthread> threads;
    threads.reserve(helpers);
    for (std::size_t i = 0; i < helpers; ++i)
        threads.emplace_back(work);
    // The calling thread signs too: 8 buffers on 4 cores are shared by three helpers and this
    // thread.
    work();
    return signedWindows;
}

LiveAnalyzer::Services completed(
    LiveAnalyzer::Services services, const CatalogueSessionFactory &sessions)
{
    // Each service is filled in by itself, so a caller may give only sign and still get the
    // standard sessions, render and match.
    const LiveAnalyzer::Services standard = LiveAnalyzer::Services::standard(sessions);
    if (!services.sessions)
        services.sessions = standard.sessions;
    if (!services.render)
        services.render = standard.render;
    if (!services.sign)
        services.sign = standard.sign;
    if (!services.match)
        services.match = standard.match;
    return services;
}

} // namespace MatcherSearch
