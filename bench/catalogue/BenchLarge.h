#pragma once

#include "FileIndexer.h"
#include "Signature.h"

#include <string>
#include <vector>

// Large catalogues without rendering them: every real track is copied under new track numbers with
// its hashes sent through a different bijection of the hash space per copy, so copies share no
// landmarks with the real tracks beyond what chance gives, just as unrelated music would.
namespace BenchLarge {

// What matching against one real store on disk gave, measured in a child process that does
// nothing else.
struct StoreFigures {
    std::size_t tracks = 0;
    double buildSeconds = 0.0;
    double mbPerHour = 0.0; // du of the folder right after the build, per hour of audio
    double p50 = 0.0, p95 = 0.0; // ms, over every query
    double accuracy = 0.0; // top-1 on queries of catalogue tracks
    double falseAnswers = 0.0; // share of negatives answered
    double privateMB = 0.0; // highest anonymous resident memory of the matching process
    double mappedMB = 0.0; // resident pages of mapped files (the store, in the file cache)
    double pagesPerQuery = 0.0; // 4 KiB index pages touched per query
    double scaledShare = 0.0; // queries that needed the scaled hypotheses
    double nsPerPosting = 0.0; // match time per posting read
    bool built = false;
};

struct Figures {
    StoreFigures store10k, store100k;
    double p95_1m = 0.0; // the store read from the disk (cold)
    double p95_1mWarm = 0.0; // the store's pages in the file cache
    std::size_t queries1m = 0;
};

struct TruthQuery {
    Signature signature;
    std::string path; // the real track's path; empty for audio not in the catalogue
};

Figures run(const std::vector<IndexedFile> &tracks, const std::vector<TruthQuery> &queries, const std::string &work);

// What `du` says of a folder: the blocks its files take on disk, free pages inside them included.
std::uint64_t folderBytes(const std::string &dir);

// A copy of a program in the work folder, so that rebuilding the tree while the benchmark runs
// does not change (or remove) what its later measurements run.
std::string copyOfProgram(const std::string &program, const std::string &work);

// The child process that matches the stored queries against a catalogue, so that its resident
// memory is that of matching alone. Returns the exit status.
int serveQueries(const std::string &catalogue, const std::string &queryFile);

} // namespace BenchLarge
