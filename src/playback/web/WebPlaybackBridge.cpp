#include "WebPlaybackBridge.h"
