#include "MatcherSearchSupport.h"

#include "AudioError.h"

#include <QCoreApplication>
#include <QThread>

#include <cmath>

namespace MatcherSearch {

bool hop(const QPointer<Matcher> &matcher, const std::function<void(Matcher &)> &work)
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application || QCoreApplication::closingDown())
        return false;
    if (QThread::currentThread() == application->thread()) {
        if (!matcher)
            return false;
        work(*matcher);
        return true;
    }
    // The application object is the context: it outlives every matcher, and the matcher is
    // looked at only on its own thread.
    bool ran = false;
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
    return QString::fromUtf8(error.what());
}

QString fullDescription(const std::exception &error)
{
    if (const auto *audio = dynamic_cast<const AudioError *>(&error)) {
        QString text = QString::fromStdString(audio->domain()) + QStringLiteral(" error ") + QString::number(audio->code())
            + QStringLiteral(": ") + QString::fromUtf8(audio->what());
        if (!audio->detail().empty())
            text += QStringLiteral(" (") + QString::fromStdString(audio->detail()) + QLatin1Char(')');
        return text;
    }
    return QString::fromUtf8(error.what());
}

QString wholeSeconds(double seconds)
{
    return QString::number(static_cast<long long>(std::floor(seconds)));
}

QString oneDecimal(double value)
{
    return QString::asprintf("%.1f", value);
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

LiveAnalyzer::Services completed(LiveAnalyzer::Services services, const CatalogueSessionFactory &sessions)
{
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
