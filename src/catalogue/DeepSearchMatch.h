#pragma once

#include "CatalogueSession.h"
#include "PcmBuffer.h"
#include "Signature.h"

#include <chrono>
#include <stdexcept>
#include <stop_token>

namespace DeepSearch {

// Seconds of audio a signature is made from: the window is always the start of the buffer.
inline constexpr double kSignatureWindowSeconds = 12.0;
// The pause between two tries of a failed request.
inline constexpr std::chrono::milliseconds kRetryPause { 1500 };

// Thrown by match() when the caller's stop token is triggered during the pause between tries.
// Deliberately not an AudioError: it is the caller's own decision, not a refused request.
class MatchCancelled : public std::runtime_error {
public:
    MatchCancelled()
        : std::runtime_error("the catalogue request was cancelled")
    {
    }
};

// The signature of the buffer's first 12 s (the whole buffer when shorter). The buffer must be in
// the working format (44 100 Hz, one channel); throws AudioError ("Catalogue", badSignature)
// otherwise. Synchronous and deterministic.
Signature signature(const PcmBuffer &buffer);
// The same for a shared buffer; a null buffer is refused with the same error.
Signature signature(const PcmBufferPtr &buffer);

// The catalogue's answer for the signature, trying one request at a time: a match or "no match"
// comes back at once and is never retried; an error is retried up to `retries` times, 1.5 s apart,
// and the last error is thrown. Triggering `stop` during a pause throws MatchCancelled. Each try
// makes a new session from `sessions`; an error thrown while making it counts as a failed try.
// No time-out of its own: a try lasts until its session answers.
CatalogueAnswer match(const Signature &signature, int retries, const CatalogueSessionFactory &sessions,
    std::stop_token stop = {});

// One session, one request.
CatalogueAnswer matchOnce(const Signature &signature, const CatalogueSessionFactory &sessions);

} // namespace DeepSearch
