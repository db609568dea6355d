#pragma once

#include "RippleField.h"

// Holds the ripple field of one listening backdrop between its frames, so the ripples outlive each
// redraw; every backdrop starts with an empty field, so each listen starts afresh.
struct RippleEngine {
    RippleField field;
};
