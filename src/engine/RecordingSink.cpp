#include "RecordingSink.h"

#include "RecordingWriter.h"

#include <QFile>

namespace {

// The audio layer's writer behind the matcher's interface: errors become a false answer, as a
// failed write must never stop the listening.
class CafRecording : public RecordingSink {
public:
    explicit CafRecording(std::unique_ptr<RecordingWriter> writer)
        : m_writer(std::move(writer))
    {
    }

    bool write(const PcmBuffer &buffer) override
    {
        try {
            m_writer->append(buffer);
            return true;
        } catch (const std::exception &) {
            return false;
        }
    }

private:
    std::unique_ptr<RecordingWriter> m_writer;
};

} // namespace

std::unique_ptr<RecordingSink> openCafRecording(const QString &path, const AudioFormat &format)
{
    try {
        // Never over another recording: a taken name gives no sink, and the caller picks another.
        std::unique_ptr<RecordingWriter> writer = RecordingWriter::create(QFile::encodeName(path).toStdString(), format);
        if (!writer)
            return nullptr;
        return std::make_unique<CafRecording>(std::move(writer));
    } catch (const std::exception &) {
        return nullptr;
    }
}
