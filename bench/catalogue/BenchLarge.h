#pragma once

#include "FileIndexer.h"
#include "Signature.h"

#include <string>
#include <vector>

// Large catalogues without rendering them: every real track is copied under new track numbers with
// its hashes sent through a different bijection of the hash space per copy, so copies share no
// landmarks with the real tracks beyond what chance gives, just as unrelated music would.
namespace BenchLarge {

struct Figures {
    double p50_10k = 0.0, p95_10k = 0.0, accuracy10k = 0.0, mbPerHour10k = 0.0, residentMB10k = 0.0;
    double p95_1m = 0.0;
};

struct TruthQuery {
    Signature signature;
    std::string path; // the real track's path
};

Figures run(const std::vector<IndexedFile> &tracks, const std::vector<TruthQuery> &queries, const std::string &work);

// The child process that matches the stored queries against a catalogue, so that its resident
// memory is that of matching alone. Returns the exit status.
int serveQueries(const std::string &catalogue, const std::string &queryFile);

} // namespace BenchLarge
