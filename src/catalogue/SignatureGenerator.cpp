/*
 * Gathers peaks and a frame count chunk by chunk, hands them over as one signature, and resets
 * itself for the next audio.
 */
#include "SignatureGenerator.h"

#include "DeepSearchVariant.h"

void SignatureGenerator::append(const float *samples, std::size_t frames)
{
    m_frames += frames;
    m_extractor.consume(samples, frames, m_peaks);
}

Signature SignatureGenerator::signature()
{
    m_extractor.finish(m_peaks);
    Signature result(std::move(m_peaks), double(m_frames) / DeepSearch::kWorkingSampleRate);
    m_peaks.clear();
    m_extractor = PeakExtractor();
    m_frames = 0;
    return result;
}
