#include "SourcePlaying.h"
