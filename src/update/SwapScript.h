#pragma once

#include <QByteArray>

// The fixed text of the script that swaps a downloaded build in once the running program has
// quit. It takes six absolute paths as arguments, in order: the lock the program holds while it
// runs, the installed folder, the new folder, the staging folder that holds the new folder, the
// private work folder that holds the script itself, and the exchange helper (murvane-exchange,
// which need not exist). It
//  - refuses a missing or relative path;
//  - waits until it gets the lock (the program's exit releases it);
//  - has the helper exchange the new and the installed folder in one atomic step, so a kill or
//    power loss at any moment leaves a whole installation in place;
//  - only when the helper is missing or the file system cannot exchange: moves the installed
//    folder into the staging folder, then the new folder into its place, and moves the old folder
//    back when the second move fails or the script is stopped in between (a kill in between
//    leaves no installation: this form is not atomic);
//  - writes "installed" (exchanged), "installed-by-moving" (the two moves) or "failed" to
//    "update-outcome" in the installed folder, which the next start reads;
//  - removes the staging and work folders (so itself) and starts the installed bin/murvane.
// Stopped while it still waits, it changes nothing and starts nothing.
namespace SwapScript {

QByteArray text();

inline constexpr char kOutcomeFile[] = "update-outcome";

} // namespace SwapScript
