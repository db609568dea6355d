#pragma once

#include <vector>

// Observers of audio-device notifications kept while listening. Nothing adds any on this
// system, so the list stays empty; stop() is still called after listening ends so that a future
// observer is removed in one place.
namespace AudioDiagnostics {

// Removes every observer and empties the list. Called on the GUI thread.
void stop();

// How many observers are registered.
std::size_t observerCount();

} // namespace AudioDiagnostics
