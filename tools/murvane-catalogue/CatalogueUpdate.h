#pragma once

#include "AudioFiles.h"

#include <cstddef>
#include <string>
#include <vector>

// One run of add (or rebuild): reads files into the catalogue with every processor core and one
// writer, skipping files unchanged since they were read, and can first keep the catalogue in step
// with folders and make a damaged catalogue again. Prints its progress (Progress) and a summary.
struct CatalogueUpdate {
    std::string catalogue;
    // Absolute paths of the files to read.
    std::vector<std::string> files;
    // Paths left out before the run (named already): they count as skipped.
    std::size_t skippedBefore = 0;
    // Folders kept in step: the tracks read from files under them whose files are gone are taken
    // out. A folder that holds no audio file at all is taken for one that is not there (a disk not
    // mounted), and its tracks are kept; so are those of a place inside one that is not there now
    // (a link leading nowhere, an empty folder no disk is mounted on). Tracks of files elsewhere
    // are never touched.
    std::vector<std::string> foldersInStep;
    // A damaged catalogue, or one made by an older version, is kept aside and made again from the
    // files it lists, with the files given; else it is an error.
    bool rebuildDamaged = false;
    // Events as JSON lines on standard output, for a program (Progress, Report), instead of lines
    // for people.
    bool json = false;

    // The exit status: ok, skipped (some files left out) or failure (nothing more could be
    // stored; what was stored before is kept). Throws the catalogue's error when it cannot be
    // opened.
    int run() const;

    // Files named that cannot be read, as add and rebuild say so before a run.
    static void reportSkippedBefore(const std::vector<AudioFiles::Skipped> &skipped, bool json);

private:
    void reportRemoved(const std::string &path) const;
};
