#include "AppNotifier.h"
