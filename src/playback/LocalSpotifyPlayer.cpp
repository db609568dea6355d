#include "LocalSpotifyPlayer.h"
