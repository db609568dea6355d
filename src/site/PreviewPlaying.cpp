#include "PreviewPlaying.h"
