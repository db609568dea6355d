#pragma once

#include <QList>

// The expanding rings of the listening backdrop: born on the music's energy and beats, each
// living 3.4 s, at most 9 at once.
struct RippleField {
    struct Ripple {
        double birth = 0; // seconds on the frames' clock
        double energy = 0; // 0…1 at birth
        friend bool operator==(const Ripple &, const Ripple &) = default;
    };

    QList<Ripple> ripples; // oldest first
    double lastBirth = -100;
    double lifetime = 3.4;
    int maxCount = 9;

    // Expires ripples older than the lifetime, then spawns one when the energy is above 0.03, the
    // field has room and the interval since the last birth (0.12 s on a beat, else 0.9 − 0.5 ×
    // energy) has passed.
    void update(double now, double energy, bool beat);
};
