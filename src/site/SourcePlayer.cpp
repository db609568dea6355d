#include "SourcePlayer.h"
