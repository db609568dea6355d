/*
 * Removes expired ripples first, which makes room under the limit for a new one.
 */
#include "RippleField.h"

#include <algorithm>

void RippleField::update(double now, double energy, bool beat)
{
    ripples.removeIf([&](const Ripple &ripple) { return now - ripple.birth > lifetime; });
    if (!(energy > 0.03) || ripples.size() >= maxCount)
        return;
    // Without a beat, energy 0.5 gives 0.65 s.
    const double interval = beat ? 0.12 : 0.9 - 0.5 * std::min(energy, 1.0);
    if (now - lastBirth >= interval) {
        ripples.append({ now, energy });
        lastBirth = now;
    }
}
