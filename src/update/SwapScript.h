#pragma once

#include <QByteArray>

// The fixed text of the script that swaps a downloaded build in once the running program has
// quit. It takes five absolute paths as arguments, in order: the lock the program holds while it
// runs, the installed folder, the new folder, the staging folder that holds the new folder, and
// the private work folder that holds the script itself. It
//  - refuses a missing or relative path;
//  - waits until it gets the lock (the program's exit releases it);
//  - moves the installed folder into the staging folder, then the new folder into its place, and
//    moves the old folder back when the second move fails or the script is stopped in between;
//  - writes "installed" or "failed" to "update-outcome" in the installed folder, which the next
//    start reads;
//  - removes the staging and work folders (so itself) and starts the installed bin/murvane.
// Stopped while it still waits, it changes nothing and starts nothing.
namespace SwapScript {

QByteArray text();

inline constexpr char kOutcomeFile[] = "update-outcome";

} // namespace SwapScript
