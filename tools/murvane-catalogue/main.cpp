// murvane-catalogue: add, remove, list and match tracks of the embedded catalogue.
#include "AudioFiles.h"
#include "Catalogue.h"
#include "CatalogueError.h"
#include "CatalogueUpdate.h"
#include "DeepSearch.h"
#include "DeepSearchMatch.h"
#include "DeepSearchVariant.h"
#include "ErrorDescription.h"
#include "ExitStatus.h"
#include "FfmpegLog.h"
#include "LocalCatalogueSession.h"
#include "MediaDecoder.h"
#include "Progress.h"
#include "Shown.h"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Goes to standard output when --help is given without a command, and to standard error when there
// is no command at all.
const char *kUsage = R"(usage: murvane-catalogue [--catalogue DIR] COMMAND [ARGS...]

Builds and queries the song catalogue Murvane identifies music with.

commands:
  add PATH...      read audio files and folders (recursively) into the catalogue
  remove PATH...   take the tracks read from these files or folders out of it
  list             print every track of the catalogue
  stats            print the catalogue's size
  match FILE...    identify 12 s of each file against the catalogue
  rebuild          make a damaged or outdated catalogue again from the files
                   it lists

options:
  --catalogue DIR  the catalogue folder (default: $MURVANE_CATALOGUE, else
                   $XDG_DATA_HOME/murvane/catalogue)
  --help           this text; COMMAND --help explains one command
)";

// The text holds a closing bracket followed by a quote, after "(M unchanged", which would end a
// plain R"( literal; hence the delimiter of its own.
const char *kAddHelp = R"help(usage: murvane-catalogue [--catalogue DIR] add [--remove-missing] [--json] PATH...

Reads every audio file given, and every audio file inside the folders given
(recursively, following linked folders), into the catalogue, using all processor
cores. Title, artist,
album and ISRC come from the file's tags (the file name when it has no title);
embedded cover art is saved beside the catalogue. A file whose path, size and
modification time are unchanged since it was read is skipped; a changed one is
read again (updated). A file that cannot be decoded is reported by name and
left out. On a terminal a progress line shows files done, hours of audio, speed
and time left; otherwise the number of files to read comes first ("reading N
files (M unchanged)"), then each file on its own line as it is added, updated,
removed or skipped. Control characters in names are printed as escapes ("\n",
"\t", "\x1b"), so each name stays on its line. FFmpeg's own messages are not
shown on a terminal; otherwise they are plain lines of their own.

With --json (for programs), standard output has one JSON object per line
instead, which no file name can forge:
  {"event": "reading", "files": N, "unchanged": M}
  {"event": "added" | "updated" | "removed", "path": ...}
  {"event": "skipped", "path": ..., "reason": ...} ("read": false when it was
    left out before the run)
  {"event": "rebuilding", "reason": "damaged" | "outdated", "keptIn": FOLDER,
   "files": N, "detail": ...}
  {"event": "summary", "added", "updated", "unchanged", "skipped", "removed"}
Bytes of names that are not UTF-8 are replaced; standard error keeps the
messages for people.

With --remove-missing, the tracks read from files under the folders given
whose files are gone are taken out of the catalogue. Tracks of files elsewhere
are kept, and so are those of a place that is not there now (taken for a disk
that is not mounted): a folder given that holds no audio file at all, an empty
folder that no disk is mounted on, or a link that leads nowhere.

A linked folder that leads into a folder given, or to one read already, is not
followed (it is said which): no loop, and no file read under two names.

A damaged catalogue, or one made by an older version, is never written over: it
is kept beside the new one (its name ends in ".old-" and the time) and made
again from the files it lists, with the files given.

exit status: 0 when every file was handled, 1 when some were left out,
2 for bad arguments, 3 when the catalogue cannot be written.
)help";

const char *kRemoveHelp = R"(usage: murvane-catalogue [--catalogue DIR] remove PATH...

Takes out of the catalogue the tracks read from the given files, and from every
file under the given folders. The files themselves are not touched.

exit status: 0 when every path named a track or a folder holding tracks, 1 when
some named none, 2 for bad arguments, 3 when the catalogue cannot be written.
)";

const char *kListHelp = R"(usage: murvane-catalogue [--catalogue DIR] list

Prints one line per track: catalogue identifier, title, artist, album, length
and the file it was read from, separated by tabs. Control characters in them
(tabs and line breaks too) are printed as escapes ("\t", "\n", "\x1b").
)";

const char *kStatsHelp = R"(usage: murvane-catalogue [--catalogue DIR] stats

Prints the number of tracks, the hours of audio, the landmarks per second of
audio, the bytes the catalogue takes on disk and the bytes per hour of audio.
)";

const char *kRebuildHelp = R"(usage: murvane-catalogue [--catalogue DIR] rebuild [--json]

Makes the catalogue again from the files it lists: for a catalogue that is
damaged or was made by an older version. The old catalogue folder is kept
beside the new one (its name ends in ".old-" and the time) until you remove it.
With --json, the events are JSON lines on standard output, as add --json
gives them (the first: {"event": "rebuilding", "reason": "asked", ...}).

exit status: 0 when every listed file was read again, 1 when some were left
out (moved or unreadable), 3 when the old catalogue lists nothing readable or
the new one cannot be written.
)";

// The 12 s and the sixteen variants are written out here, while commandMatch takes both from
// DeepSearch: a change there has to be made here too.
const char *kMatchHelp = R"(usage: murvane-catalogue [--catalogue DIR] match [--json] [--deep] [--start SECONDS] FILE...

Signs the 12 s window of each file that begins at --start (0 by default) and
prints the catalogue's answer: the best track and every other track heard
("Unknown artist" for one without an artist tag).
With --deep, when that finds nothing, the window is tried again played at
sixteen tempos and speeds (the deep search's variants, in its order) until one
matches, and the variant that matched is printed.
With --json, one JSON object per line (names and tags that are not UTF-8 have
their invalid bytes replaced):
  {"file": ..., "match": null}
  {"file": ..., "match": {"title", "artist", "shazamID", "matchOffset",
   "confidence", "path"}, "items": [every item in the same form],
   "variant": null or the variant, as "tempo ×1.04"}

exit status: 0 when every file was read (matched or not), 1 when some could not
be read, 2 for bad arguments, 3 when the catalogue cannot be read: missing,
damaged (each index file is checked against its checksum before it answers) or
unreadable; the files after that are not tried.
)";

// What parse() hands to a command. The catalogue folder is filled in before a command runs;
// arguments still mixes the command's own options with its paths, and each command sorts them
// itself.
struct Options {
    std::string catalogue;
    std::string command;
    std::vector<std::string> arguments;
    bool help = false;
};

// Leaves through std::exit, so the callers' locals are not destroyed. The commands call it while
// they check their arguments, before a catalogue is opened or changed. The message may quote an
// argument, hence shown().
[[noreturn]] void usageError(const std::string &message)
{
    std::cerr << "murvane-catalogue: " << shown(message) << "\n" << "Try 'murvane-catalogue --help'.\n";
    std::exit(ExitStatus::usage);
}

// Sorts the arguments into options and paths, has AudioFiles::collect turn the paths into files,
// and hands these to a CatalogueUpdate, whose exit status becomes the command's. Options may stand
// before, between or after the paths.
int commandAdd(const Options &options)
{
    CatalogueUpdate update;
    update.catalogue = options.catalogue;
    update.rebuildDamaged = true;
    bool removeMissing = false;
    std::vector<std::string> paths;
    for (const std::string &a : options.arguments) {
        if (a == "--remove-missing")
            removeMissing = true;
        else if (a == "--json")
            update.json = true;
        else
            paths.push_back(a);
    }
    if (paths.empty())
        usageError("add needs at least one file or folder");
    std::vector<AudioFiles::Skipped> skipped;
    std::vector<AudioFiles::Skipped> notFollowed;
    update.files = AudioFiles::collect(paths, skipped, &notFollowed);
    CatalogueUpdate::reportSkippedBefore(skipped, update.json);
    // Said, not counted as skipped: no file of theirs is left unread.
    for (const AudioFiles::Skipped &m : notFollowed)
        std::cerr << "murvane-catalogue: the linked folder " << shown(m.path) << " is not followed: " << m.why << "\n";
    // The run gets only the files that were collected, so the number left out has to be passed
    // beside them.
    update.skippedBefore = skipped.size();
    if (removeMissing) {
        // Goes by the paths as given, not by the files collected: a folder whose files are all
        // gone yields none, yet its tracks are the ones to look at. A path that is no folder, or
        // cannot be examined, is passed over, since is_directory with an error_code returns false
        // instead of throwing.
        for (const std::string &path : paths) {
            std::error_code ec;
            if (fs::is_directory(path, ec))
                update.foldersInStep.push_back(path);
        }
    }
    return update.run();
}

// The order matters: the file list is read from the old catalogue before its folder is kept aside,
// and both checks that can refuse the work come earlier too, so that a refusal leaves the folder
// where it was.
int commandRebuild(const Options &options)
{
    CatalogueUpdate update;
    for (const std::string &a : options.arguments) {
        if (a != "--json")
            usageError("rebuild takes no arguments but --json");
        update.json = true;
    }
    // One absolute spelling serves the check, the folder kept aside and the new catalogue:
    // "a/../cat" given in /home/u becomes /home/u/cat.
    const std::string folder = fs::absolute(options.catalogue).lexically_normal().string();
    std::error_code ec;
    // data.mdb stands for the whole catalogue here. With the error_code, a folder that cannot be
    // examined counts as missing instead of throwing a filesystem error.
    if (!fs::exists(fs::path(folder) / "data.mdb", ec))
        throw CatalogueError::make(CatalogueError::Code::missing, folder);
    const std::vector<std::string> listed = Catalogue::storedPaths(folder);
    // An empty list would leave nothing to make the new catalogue from, so it stops here, with the
    // old one still in place.
    if (listed.empty())
        throw CatalogueError::make(CatalogueError::Code::unreadable, folder + ": it lists no file that could be read again");
    // The old folder is kept aside, not removed: it is the user's until they remove it.
    const std::string aside = Catalogue::keepAside(folder);
    std::cerr << "murvane-catalogue: the old catalogue is kept in " << shown(aside) << "; reading " << listed.size()
              << " files again\n";
    // The line for people above goes to standard error in either mode; standard output gets only
    // the event.
    if (update.json)
        Report::event({ { "event", "rebuilding" }, { "reason", "asked" }, { "keptIn", aside }, { "files", listed.size() } });
    // rebuildDamaged keeps its default of false, as the old catalogue has already been set aside
    // above.
    update.catalogue = folder;
    std::vector<AudioFiles::Skipped> skipped;
    update.files = AudioFiles::collect(listed, skipped);
    CatalogueUpdate::reportSkippedBefore(skipped, update.json);
    update.skippedBefore = skipped.size();
    return update.run();
}

// Compares each argument with one list of tracks, removes those that fit and merges the index once
// at the end. An argument that fits no track makes the exit status 1 but does not stop the others.
int commandRemove(const Options &options)
{
    if (options.arguments.empty())
        usageError("remove needs at least one file or folder");
    std::shared_ptr<Catalogue> catalogue = Catalogue::open(options.catalogue, Catalogue::Mode::write);
    // Read once, before anything is removed: the loops below go through this copy and do not see
    // their own removals.
    const std::vector<TrackRecord> tracks = catalogue->tracks();
    std::size_t removed = 0;
    bool someNone = false;
    for (const std::string &given : options.arguments) {
        // Both steps work on the text of the path, so the file need not exist any more; links in
        // it are not resolved.
        const std::string path = fs::absolute(given).lexically_normal().string();
        std::string prefix = path;
        // The slash keeps /music/a from taking /music/ab.mp3 along. A path that ends in one
        // already, such as / itself, does not get a second, which would fit nothing.
        if (prefix.empty() || prefix.back() != '/')
            prefix += '/';
        std::size_t here = 0;
        // rfind with position 0 tests only the beginning of the path. removePath comes last in the
        // condition, so it runs only for a track that fits, and only a true result is counted and
        // printed.
        for (const TrackRecord &track : tracks)
            if ((track.path == path || track.path.rfind(prefix, 0) == 0) && catalogue->removePath(track.path)) {
                ++here;
                std::cout << "removed " << shown(track.path) << "\n";
            }
        if (here == 0) {
            std::cerr << "murvane-catalogue: no track was read from " << shown(given) << "\n";
            someNone = true;
        }
        removed += here;
    }
    // Their postings leave the index with the merge.
    catalogue->compact();
    std::cout << removed << " removed\n";
    return someNone ? ExitStatus::skipped : ExitStatus::ok;
}

// Opens for reading after a check in a child process: a damaged store is named, never a crash.
std::shared_ptr<Catalogue> openForReading(const std::string &folder)
{
    std::error_code ec;
    // The check needs a store to look at: without a regular data.mdb it is left out, and
    // Catalogue::open meets the folder as it is.
    if (fs::is_regular_file(fs::path(folder) / "data.mdb", ec))
        if (const auto problem = Catalogue::verify(folder, false))
            throw CatalogueError::make(CatalogueError::Code::damaged, *problem);
    return Catalogue::open(folder, Catalogue::Mode::read);
}

// Each text field passes through shown(), so a tab inside a title becomes an escape and every line
// keeps its six columns.
int commandList(const Options &options)
{
    if (!options.arguments.empty())
        usageError("list takes no arguments");
    auto catalogue = openForReading(options.catalogue);
    for (const TrackRecord &t : catalogue->tracks()) {
        char length[32];
        // Minutes do not roll over into hours, and fractions are cut off: 3725.9 s prints as
        // 62:05.
        std::snprintf(length, sizeof length, "%d:%02d", int(t.durationSeconds) / 60, int(t.durationSeconds) % 60);
        std::cout << shown(t.catalogueID) << '\t' << shown(t.title) << '\t' << shown(t.artist) << '\t' << shown(t.album) << '\t'
                  << length << '\t' << shown(t.path) << "\n";
    }
    return ExitStatus::ok;
}

int commandStats(const Options &options)
{
    if (!options.arguments.empty())
        usageError("stats takes no arguments");
    auto catalogue = openForReading(options.catalogue);
    const CatalogueStats s = catalogue->stats();
    // 7200 s make 2 hours, so 3600000 index bytes print as 1800000 bytes per hour.
    const double hours = s.audioSeconds / 3600.0;
    // A catalogue without audio prints 0 for each rate instead of dividing by zero. The casts are
    // there because %llu takes exactly unsigned long long, whatever the type of the field.
    std::printf("tracks: %llu\nhours of audio: %.2f\nlandmarks per second: %.1f\nindex postings per second: %.1f\n"
                "index bytes: %llu\nbytes per hour: %.0f\n",
        static_cast<unsigned long long>(s.tracks), hours, s.audioSeconds > 0 ? double(s.landmarks) / s.audioSeconds : 0.0,
        s.audioSeconds > 0 ? double(s.postings) / s.audioSeconds : 0.0, static_cast<unsigned long long>(s.indexBytes),
        hours > 0 ? double(s.indexBytes) / hours : 0.0);
    return ExitStatus::ok;
}

// Gives offsets and confidences two decimals without changing the settings of std::cout, which
// would last beyond the one number: 3.14159 becomes "3.14".
std::string fixed2(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    return text;
}

// A missing tag becomes null instead of dropping its key, so each object has the same six keys;
// ordered_json writes them in the order they are set here.
nlohmann::ordered_json itemJson(const MatchedMediaItem &item)
{
    using Json = nlohmann::ordered_json;
    Json j;
    j["title"] = item.title ? Json(*item.title) : Json(nullptr);
    j["artist"] = item.artist ? Json(*item.artist) : Json(nullptr);
    j["shazamID"] = item.shazamID ? Json(*item.shazamID) : Json(nullptr);
    j["matchOffset"] = item.matchOffset;
    j["confidence"] = item.confidence;
    j["path"] = item.path ? Json(*item.path) : Json(nullptr);
    return j;
}

// The audio of a file from `start`, at most `seconds` long, in the working format.
PcmBufferPtr readWindow(const std::string &file, double start, double seconds)
{
    auto decoder = MediaDecoder::open(file);
    // From here on all is counted in frames at the working rate, with fractions cut off. Samples
    // are counted as frames too, which holds for a single channel.
    const auto first = std::uint64_t(start * DeepSearch::kWorkingSampleRate);
    const auto frames = std::uint32_t(seconds * DeepSearch::kWorkingSampleRate);
    PcmBufferPtr window = PcmBuffer::make(DeepSearch::workingFormat, frames);
    std::uint64_t position = 0;
    // The callback's result tells the decoder whether to go on: it turns false once the window is
    // full, so the rest of a long file is not decoded.
    decoder->decode([&](const float *samples, std::size_t count) {
        const std::uint64_t end = position + count;
        if (end > first) {
            // Only the block in which the start falls loses its front. With first at 1500, a block
            // of 1000 samples at position 1000 ends at 2000: skip is 500 and the last 500 are
            // appended. For later blocks skip is 0.
            const std::uint64_t skip = first > position ? first - position : 0;
            window->append(samples + skip, std::uint32_t(count - skip));
        }
        // Moves on for blocks before the start as well, or the start would never be reached.
        position = end;
        return window->frameLength() < frames;
    });
    // A start beyond the end of the file leaves the window empty, which is an error. A file that
    // ends inside the window gives a shorter one, and that is accepted.
    if (window->frameLength() == 0)
        throw AudioError("murvane-catalogue", 1, "the file ends before " + std::to_string(start) + " s");
    return window;
}

// The first `seconds` of a buffer (the buffer itself when not longer).
PcmBufferPtr head(const PcmBufferPtr &buffer, double seconds)
{
    const auto frames = std::uint32_t(seconds * DeepSearch::kWorkingSampleRate);
    if (frames >= buffer->frameLength())
        return buffer;
    // Copied rather than cut in place, because commandMatch needs the whole audio again for the
    // next variant.
    PcmBufferPtr out = PcmBuffer::make(DeepSearch::workingFormat, frames);
    out->append(buffer->channel(0), frames);
    return out;
}

// Reads the options, opens the catalogue, then takes one file after the other: first the plain
// window, then with --deep the variants until one gives an item. An error of one file is reported
// and the loop goes on; a catalogue error leaves the function and reaches main.
int commandMatch(const Options &options)
{
    bool json = false;
    bool deep = false;
    double start = 0.0;
    std::vector<std::string> files;
    for (std::size_t i = 0; i < options.arguments.size(); ++i) {
        const std::string &a = options.arguments[i];
        if (a == "--json") {
            json = true;
        } else if (a == "--deep") {
            deep = true;
        } else if (a == "--start" || a.rfind("--start=", 0) == 0) {
            std::string value;
            if (a == "--start") {
                if (i + 1 >= options.arguments.size())
                    usageError("--start needs a number of seconds");
                // Steps over the value, so that the loop does not take it for a file.
                value = options.arguments[++i];
            } else {
                // 8 is the length of "--start=", so "--start=2.5" leaves "2.5".
                value = a.substr(8);
            }
            char *end = nullptr;
            start = std::strtod(value.c_str(), &end);
            // The whole text has to be a number: "3s" stops at the s. An empty value would stop at
            // its end at once, so it has a test of its own. Written as !(start >= 0.0), the test
            // also refuses NaN, for which every such comparison is false; the upper bound refuses
            // infinity before start is turned into a frame count.
            if (value.empty() || *end != '\0' || !(start >= 0.0) || start > 1e7)
                usageError("--start needs a number of seconds of 0 or more, not '" + value + "'");
        } else if (a.size() > 1 && a[0] == '-' && a != "-") {
            // A lone "-" does not come here but counts as a file name. A file whose name begins
            // with a dash can be given as ./-name.
            usageError("unknown option for match: " + a);
        } else {
            files.push_back(a);
        }
    }
    if (files.empty())
        usageError("match needs at least one file");
    // Opening first gives one clear error for a missing catalogue instead of one per file.
    auto catalogue = openForReading(options.catalogue);
    // Holds the shared pointer by value, so the catalogue stays open as long as sessions can be
    // made; each call makes a new session on that same catalogue.
    const CatalogueSessionFactory sessions = [catalogue] { return std::make_unique<LocalCatalogueSession>(catalogue); };
    const auto &variants = DeepSearch::variants();
    // A variant's signature looks at the first 12 s of its render, made from 12 s x factor of the
    // source, and the stretcher wants a second more: the longest factor sets what is read.
    double longest = 1.0;
    for (const DeepSearch::Variant &v : variants)
        longest = std::max(longest, double(v.factor));
    // The file is decoded once, for the longest variant: with a factor of 1.5 that is 12 * 1.5 + 1
    // = 19 s, which head() cuts down for the others.
    const double readSeconds = deep ? DeepSearch::kSignatureWindowSeconds * longest + 1.0 : DeepSearch::kSignatureWindowSeconds;

    bool someUnreadable = false;
    for (const std::string &file : files) {
        CatalogueAnswer answer;
        // Made anew for each file; it stays empty when the plain window matched, which is how the
        // output tells the two cases apart.
        std::optional<std::string> matchedVariant;
        try {
            const PcmBufferPtr audio = readWindow(file, start, readSeconds);
            answer = DeepSearch::match(DeepSearch::signature(*audio), 0, sessions);
            // Without --deep the condition fails at once and the body never runs. The loop stops
            // at the first answer with an item, so the order of the variants decides which one is
            // reported.
            for (std::size_t v = 0; deep && (!answer || answer->mediaItems.empty()) && v < variants.size(); ++v) {
                const DeepSearch::Variant &variant = variants[v];
                // Each variant is rendered from the audio as read, never from the render before
                // it. A factor of 1.04 takes 12 * 1.04 + 1 = 13.48 s of it.
                const PcmBufferPtr rendered
                    = DeepSearch::render(head(audio, DeepSearch::kSignatureWindowSeconds * double(variant.factor) + 1.0), variant);
                answer = DeepSearch::match(DeepSearch::signature(*rendered), 0, sessions);
                if (answer && !answer->mediaItems.empty())
                    matchedVariant = variant.description();
            }
        } catch (const AudioError &error) {
            // The catalogue failing (damaged, unreadable) is no answer about this file: it ends the
            // run with the catalogue's own error, never "no match".
            if (error.domain() == CatalogueError::kDomain && error.code() != int(CatalogueError::Code::badSignature))
                throw;
            // Reached by audio errors of other domains and by badSignature, the one catalogue code
            // that is held against the file. The run goes on and ends with status 1.
            someUnreadable = true;
            std::cerr << "murvane-catalogue: " << shown(file) << ": " << shown(describeError(error)) << "\n";
            continue;
        } catch (const std::exception &error) {
            // Other exceptions carry no domain to test, so they count against the file.
            someUnreadable = true;
            std::cerr << "murvane-catalogue: " << shown(file) << ": " << shown(describeError(error)) << "\n";
            continue;
        }
        if (json) {
            nlohmann::ordered_json line;
            // The name goes in without shown(): dump() does the escaping JSON needs, and a program
            // should get the name itself, not its escapes.
            line["file"] = file;
            if (!answer || answer->mediaItems.empty()) {
                line["match"] = nullptr;
            } else {
                // The first item is the best match; it stands again in items, which lists them
                // all.
                line["match"] = itemJson(answer->mediaItems.front());
                line["items"] = nlohmann::ordered_json::array();
                for (const MatchedMediaItem &item : answer->mediaItems)
                    line["items"].push_back(itemJson(item));
            }
            // The key is present only with --deep. Null then means either no match or a match of
            // the plain window.
            if (deep)
                line["variant"] = matchedVariant ? nlohmann::ordered_json(*matchedVariant) : nlohmann::ordered_json(nullptr);
            // File names and tags are bytes, not always UTF-8: invalid ones become U+FFFD instead
            // of ending the run.
            std::cout << line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
        } else if (!answer || answer->mediaItems.empty()) {
            std::cout << shown(file) << ": no match\n";
        } else {
            std::cout << shown(file) << ":" << (matchedVariant ? " (" + *matchedVariant + ")" : std::string()) << "\n";
            // Untagged fields as the program shows them.
            for (const MatchedMediaItem &item : answer->mediaItems)
                std::cout << "  " << shown(item.artist.value_or("Unknown artist")) << " - " << shown(item.title.value_or("Unknown title")) << " at "
                          << fixed2(item.matchOffset) << " s (confidence " << fixed2(item.confidence) << ")\n";
        }
        // Sends each answer out before the next file is decoded, which can take a while.
        std::cout.flush();
    }
    // A file without a match was still read, so it does not change the status.
    return someUnreadable ? ExitStatus::skipped : ExitStatus::ok;
}

// Goes through the arguments once. --catalogue and --help are taken wherever they stand, even
// after the command; the first word without a dash is the command, and what else follows is left
// to it. So "match --json a.mp3 --catalogue X" gives the command match with the arguments --json
// and a.mp3.
Options parse(int argc, char **argv)
{
    Options options;
    std::vector<std::string> rest;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--catalogue" || a.rfind("--catalogue=", 0) == 0) {
            if (a == "--catalogue") {
                if (i + 1 >= argc)
                    usageError("--catalogue needs a folder");
                options.catalogue = argv[++i];
            } else {
                // 12 is the length of "--catalogue=".
                options.catalogue = a.substr(12);
            }
            // Covers both spellings. Let through, an empty name would look like no option at all
            // and the default folder would be used unasked.
            if (options.catalogue.empty())
                usageError("--catalogue needs a folder");
        } else if (a == "--help" || a == "-h") {
            options.help = true;
        } else if (options.command.empty() && !a.empty() && a[0] != '-') {
            options.command = a;
        } else if (options.command.empty()) {
            // Only words before the command are judged here; an unknown option after it is the
            // command's to judge.
            usageError("unknown option: " + a);
        } else {
            rest.push_back(a);
        }
    }
    options.arguments = std::move(rest);
    // Asked for only when no folder was named, so the option goes before the default.
    if (options.catalogue.empty())
        options.catalogue = Catalogue::defaultPath();
    return options;
}

} // namespace

// Routes FFmpeg's log, parses the arguments, then finds the command in a table and runs it. An
// exception from a command becomes one line on standard error and the failure status, while wrong
// usage leaves through usageError.
int main(int argc, char **argv)
{
    // FFmpeg's own warnings would land inside the progress line, in its colours, and say again
    // what the tool says of each file in its words: a terminal does not get them; a log or a
    // program reading the output (which logs them) gets them as plain lines of their own.
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    // Set before a command can open a decoder. Progress::message takes the lock that the progress
    // output uses, so a line from FFmpeg never mixes with another.
    FfmpegLog::route([terminal](const std::string &line) {
        if (!terminal)
            Progress::message("murvane-catalogue: FFmpeg: " + shown(line));
    });
    const Options options = parse(argc, argv);
    struct Command {
        const char *name;
        int (*run)(const Options &);
        const char *help;
    };
    // Ties each name to its function and help text: a new command needs a row here and its lines
    // in kUsage.
    static const Command commands[] = { { "add", commandAdd, kAddHelp }, { "remove", commandRemove, kRemoveHelp },
        { "list", commandList, kListHelp }, { "stats", commandStats, kStatsHelp }, { "match", commandMatch, kMatchHelp },
        { "rebuild", commandRebuild, kRebuildHelp } };
    // Help that was asked for is a result, on standard output with status 0; a forgotten command
    // is an error, on standard error with status 2.
    if (options.command.empty()) {
        if (options.help) {
            std::cout << kUsage;
            return ExitStatus::ok;
        }
        std::cerr << kUsage;
        return ExitStatus::usage;
    }
    for (const Command &command : commands) {
        if (options.command != command.name)
            continue;
        // Tested before the command runs, so "match --help" neither needs a file nor opens a
        // catalogue.
        if (options.help) {
            std::cout << command.help;
            return ExitStatus::ok;
        }
        // The catalogue errors that commandMatch throws on, and those of CatalogueUpdate::run(),
        // end up here.
        try {
            return command.run(options);
        } catch (const std::exception &error) {
            std::cerr << "murvane-catalogue: " << shown(describeError(error)) << "\n";
            return ExitStatus::failure;
        }
    }
    // Reached only when no row has the name, since a row that fits returns. "--help" with an
    // unknown command ends here as well.
    usageError("unknown command: " + options.command);
}
