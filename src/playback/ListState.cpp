#include "ListState.h"
