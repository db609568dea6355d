#include "DeepSearchMatch.h"

#include "CatalogueError.h"
#include "DeepSearchVariant.h"
#include "SignatureGenerator.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace DeepSearch {

Signature signature(const PcmBuffer &buffer)
{
    if (buffer.format() != workingFormat)
        throw CatalogueError::make(CatalogueError::Code::badSignature, "audio is not in the working format");
    // The window is the buffer's first 12 s; signing the samples in place is the same as signing a
    // copy of them, without the copy.
    const auto windowFrames = static_cast<std::uint32_t>(buffer.format().sampleRate * kSignatureWindowSeconds);
    const std::uint32_t frames = std::min(buffer.frameLength(), windowFrames);
    SignatureGenerator generator;
    generator.append(buffer.channel(0), frames);
    return generator.signature();
}

Signature signature(const PcmBufferPtr &buffer)
{
    if (!buffer)
        throw CatalogueError::make(CatalogueError::Code::badSignature, "no audio");
    return signature(*buffer);
}

CatalogueAnswer matchOnce(const Signature &signature, const CatalogueSessionFactory &sessions)
{
    std::unique_ptr<CatalogueSession> session = sessions();
    if (!session)
        throw CatalogueError::make(CatalogueError::Code::missing, "no catalogue session");
    return session->match(signature);
}

CatalogueAnswer match(const Signature &signature, int retries, const CatalogueSessionFactory &sessions, std::stop_token stop)
{
    for (int attempt = 0;; ++attempt) {
        try {
            return matchOnce(signature, sessions);
        } catch (const MatchCancelled &) {
            throw;
        } catch (const AudioError &error) {
            // A damaged catalogue stays damaged until it is made again: asking again only waits.
            if (attempt + 1 > retries
                || (error.domain() == CatalogueError::kDomain && error.code() == int(CatalogueError::Code::damaged)))
                throw;
        } catch (...) {
            if (attempt + 1 > retries)
                throw;
        }
        // Only the pause is cancellable; a request in flight runs to its answer.
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        wake.wait_for(lock, stop, kRetryPause, [] { return false; });
        if (stop.stop_requested())
            throw MatchCancelled();
    }
}

} // namespace DeepSearch
