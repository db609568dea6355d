#pragma once

#include "CatalogueMatch.h"
#include "Signature.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

// One request to the catalogue. Abstract so that the engine and its tests can put a fake in its
// place. Synchronous: the caller's worker thread waits for the answer; there is no time-out here.
class CatalogueSession {
public:
    virtual ~CatalogueSession() = default;

    // The answer for the signature: a match (items best first) or nothing. Throws AudioError when
    // the catalogue cannot answer (missing, unreadable, locked beyond a short wait).
    virtual CatalogueAnswer match(const Signature &signature) = 0;
    // How many tracks the catalogue holds, when it can say (a catalogue of another kind cannot).
    // Throws as match() does.
    virtual std::optional<std::size_t> trackCount() { return std::nullopt; }
};

// Makes a new session for each request. May throw the same errors as a request (for example when
// the catalogue is missing); DeepSearch::match treats that as a failed request.
using CatalogueSessionFactory = std::function<std::unique_ptr<CatalogueSession>()>;
