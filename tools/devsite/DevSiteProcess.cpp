#include "DevSiteProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTcpSocket>
#include <csignal>
#include <sys/prctl.h>

namespace {

constexpr int kControlTimeoutMs = 10000;
const QByteArray kReadyPrefix = "listening on ";

} // namespace

DevSiteProcess::DevSiteProcess(const QJsonObject &seed)
    : m_seed(seed)
{ }

DevSiteProcess::~DevSiteProcess()
{
    stop();
}

QJsonObject DevSiteProcess::exampleSeed(const QUrl &base)
{
    QFile file(QStringLiteral(MURVANE_DEVSITE_EXAMPLE_SEED));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(file.readAll());
    // The address is replaced in the text before parsing, so it changes at any depth of the JSON.
    // The trailing slash is stripped because paths that follow the address bring their own. An
    // unreadable file or invalid JSON gives an empty object.
    text.replace(QStringLiteral("http://127.0.0.1:8765"), base.toString(QUrl::StripTrailingSlash));
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

QString DevSiteProcess::binaryPath()
{
    return QStringLiteral(MURVANE_DEVSITE_BINARY);
}

bool DevSiteProcess::start(std::chrono::milliseconds timeout)
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder for the seed");
        return false;
    }
    const QString seedPath = m_dir.filePath(QStringLiteral("seed.json"));
    QFile seedFile(seedPath);
    if (!seedFile.open(QIODevice::WriteOnly)
        || seedFile.write(QJsonDocument(m_seed).toJson()) < 0) {
        m_error = QStringLiteral("cannot write %1").arg(seedPath);
        return false;
    }
    // Closing flushes the buffered seed to disk before the child process is started with its path.
    seedFile.close();

    m_process.setProgram(binaryPath());
    m_process.setArguments(
        { QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--seed"), seedPath,
            QStringLiteral("--db"), m_dir.filePath(QStringLiteral("site.sqlite")) });
    // Its messages go straight to the test's own output: a pipe nobody reads could fill up and
    // stall the stand-in in the middle of a test.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The stand-in must not outlive the test that started it, even when the test crashes or never
    // destroys this object: it would hold the test's output open and stall the test runner.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_process.start();
    if (!m_process.waitForStarted(int(timeout.count()))) {
        m_error = QStringLiteral("%1 did not start: %2").arg(binaryPath(), m_process.errorString());
        return false;
    }

    // This deadline begins after the process has started, so start() can take up to about twice
    // the timeout.
    QDeadlineTimer deadline(timeout);
    QByteArray output;
    while (!deadline.hasExpired()) {
        // Lines already buffered are taken first, since waitForReadyRead() waits for new data
        // only. A partial line stays in the buffer until the rest arrives.
        if (m_process.canReadLine()
            || m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
            while (m_process.canReadLine()) {
                const QByteArray line = m_process.readLine().trimmed();
                output += line + '\n';
                if (line.startsWith(kReadyPrefix)) {
                    m_baseUrl = QUrl(QString::fromUtf8(line.mid(kReadyPrefix.size())));
                    return true;
                }
            }
        } else if (m_process.state() != QProcess::Running) {
            break;
        }
    }
    m_error
        = QStringLiteral("the stand-in site did not get ready; output: %1 %2")
              .arg(QString::fromUtf8(output), QString::fromUtf8(m_process.readAllStandardError()));
    stop();
    return false;
}

void DevSiteProcess::stop()
{
    // Makes repeated calls harmless, such as the destructor's after an explicit stop. Otherwise
    // the process gets 3 seconds to end by itself before it is killed.
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

bool DevSiteProcess::isRunning() const
{
    return m_process.state() == QProcess::Running;
}

// Opens a new connection for each call and blocks until the reply is complete. A failed
// connection, a timeout or a reply cut short gives a default Answer, with no reason attached.
DevSiteProcess::Answer DevSiteProcess::request(const QByteArray &method, const QByteArray &target,
    const QByteArray &body, const QList<QByteArray> &headers)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port());
    if (!socket.waitForConnected(kControlTimeoutMs))
        return {};
    QByteArray message
        = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    for (const QByteArray &header : headers)
        message += header + "\r\n";
    if (!body.isEmpty())
        message += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    message += "\r\n" + body;
    socket.write(message);

    // Read the head, then exactly Content-Length bytes of body.
    QDeadlineTimer deadline(kControlTimeoutMs);
    QByteArray received;
    qsizetype headEnd = -1;
    qsizetype length = -1;
    while (!deadline.hasExpired()) {
        // The head is parsed once, when its closing blank line has arrived. Without a
        // Content-Length header the body counts as empty.
        if (headEnd < 0 && (headEnd = received.indexOf("\r\n\r\n")) >= 0) {
            for (const QByteArray &line : received.left(headEnd).split('\n')) {
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            }
            if (length < 0)
                length = 0;
        }
        // The 4 is the blank line's "\r\n\r\n". With headEnd at 80 and a length of 20, the reply
        // is complete at 104 bytes.
        if (headEnd >= 0 && received.size() >= headEnd + 4 + length)
            break;
        if (!socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            break;
        received += socket.readAll();
    }
    // The loop can also end by timeout or disconnection, so completeness is checked again before
    // anything is cut out.
    if (headEnd < 0 || received.size() < headEnd + 4 + length)
        return {};
    QList<QByteArray> lines = received.left(headEnd).split('\n');
    // "HTTP/1.1 200 OK" splits into three parts, and the second is the status. Splitting at "\n"
    // leaves a "\r" on the lines, which trimmed() removes from the header values below.
    const QList<QByteArray> statusLine = lines.takeFirst().split(' ');
    Answer answer { statusLine.size() > 1 ? statusLine.at(1).toInt() : 0,
        received.mid(headEnd + 4, length), {} };
    for (const QByteArray &line : lines) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            answer.headers.append({ line.left(colon).trimmed(), line.mid(colon + 1).trimmed() });
    }
    return answer;
}

// Returns the first match when a header occurs more than once. A missing header and one with an
// empty value look the same to the caller.
QByteArray DevSiteProcess::Answer::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// A failed request also yields an empty array, so it cannot be told apart from an empty log.
QJsonArray DevSiteProcess::requestLog()
{
    return QJsonDocument::fromJson(request("GET", "/__devsite/requests").body).array();
}

bool DevSiteProcess::reset()
{
    return request("POST", "/__devsite/reset").status == 200;
}

// Only the running site gets the new seed; m_seed is untouched, so a later start() writes the
// earlier one again.
bool DevSiteProcess::reseed(const QJsonObject &seed)
{
    return request("POST", "/__devsite/seed", QJsonDocument(seed).toJson(QJsonDocument::Compact),
               { "Content-Type: application/json" })
               .status
        == 200;
}

bool DevSiteProcess::cannedReply(const QJsonObject &spec)
{
    return request("POST", "/__devsite/responses",
               QJsonDocument(spec).toJson(QJsonDocument::Compact),
               { "Content-Type: application/json" })
               .status
        == 200;
}
