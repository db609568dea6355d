#pragma once

#include <cstddef>
#include <cstdint>

// What the catalogue's store folder holds: an LMDB environment ("data.mdb", with LMDB's
// "lock.mdb") of three tables (meta, tracks, paths), the packed index files its manifest names,
// the writer lock and the stamp of the last check.
namespace StoreLayout {

// 2: the landmark index moved out of LMDB into packed index files named by a manifest; track
// records carry a checksum.
inline constexpr std::uint32_t kStoreVersion = 2;
// Address space only: LMDB's file grows with the data, the map just bounds it.
inline constexpr std::size_t kMapBytes = std::size_t(1) << 38;
inline constexpr unsigned kMaximumTables = 8;

inline constexpr const char *kDataFile = "data.mdb";
inline constexpr const char *kWriterLock = "writer.lock";
inline constexpr const char *kCheckedStamp = "checked";
inline constexpr const char *kArtworkFolder = "artwork";

// The tables of a catalogue, in the main table of the environment.
inline constexpr const char *kMetaTable = "meta";
inline constexpr const char *kTracksTable = "tracks";
inline constexpr const char *kPathsTable = "paths";

} // namespace StoreLayout
