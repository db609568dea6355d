#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace DamagedIndex {

// Writes over half of a catalogue's index file, as a failing disk or a stray writer would: every
// other 4 KiB block after the first, each byte inverted (so every one changes), its header block
// kept. In place: a reader that mapped the file sees the new bytes. False when the catalogue has
// no index file or it is too small to hold a second block.
inline bool damage(const std::filesystem::path &catalogue)
{
    std::filesystem::path index;
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(catalogue, ec))
        if (entry.path().extension() == ".seg")
            index = entry.path();
    if (index.empty())
        return false;
    const auto size = std::size_t(std::filesystem::file_size(index, ec));
    std::string block(4096, '\0');
    if (ec || size <= block.size())
        return false;
    std::fstream file(index, std::ios::in | std::ios::out | std::ios::binary);
    for (std::size_t at = block.size(); at < size; at += 2 * block.size()) {
        const std::size_t length = std::min(block.size(), size - at);
        file.seekg(std::streamoff(at));
        file.read(block.data(), std::streamsize(length));
        for (std::size_t i = 0; i < length; ++i)
            block[i] = char(~block[i]);
        file.seekp(std::streamoff(at));
        file.write(block.data(), std::streamsize(length));
    }
    return bool(file);
}

} // namespace DamagedIndex
