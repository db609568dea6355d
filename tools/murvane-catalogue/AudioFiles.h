#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The files a command line names: files as given, folders searched for audio files.
namespace AudioFiles {

struct Skipped {
    std::string path;
    std::string why;
};

// Whether the file name has the extension of an audio or media file.
bool isAudioName(const std::filesystem::path &path);

// Files named directly are always tried; inside folders only regular files with an audio file
// name (a FIFO or device there is never opened: reading it could block for ever). Absolute and
// normalised, sorted, each once; what cannot be read goes to `skipped` with the reason.
//
// A folder linked into a folder (album -> ~/elsewhere/album) is read under the link's path, as a
// linked file is. A linked folder is not followed when it leads into one of the folders given (it
// is read there under its own path: a link back up the tree is no loop) or to a folder read
// already; such links go to `notFollowed`, with where they lead, so a loop never ends the walk and
// no file is read under two paths.
std::vector<std::string> collect(const std::vector<std::string> &paths, std::vector<Skipped> &skipped,
    std::vector<Skipped> *notFollowed = nullptr);

// The folder as the catalogue names the files under it: absolute, normalised, ending in '/'.
std::string folderPrefix(const std::string &folder);

} // namespace AudioFiles
