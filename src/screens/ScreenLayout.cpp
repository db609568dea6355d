/*
 * Clamps the column's width; 800 offered with maximum 600 gives 600.
 */
#include "ScreenLayout.h"

#include <algorithm>

double ScreenLayout::readableWidth(double available, double maximum)
{
    return std::max(0.0, std::min(available, maximum));
}
