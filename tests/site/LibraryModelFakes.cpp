#include "LibraryModelFakes.h"
