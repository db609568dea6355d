#include "PreviewPlayer.h"
