/*
 * Builds the one shared session on first use, thread-safely.
 */
#include "AudioSessionControlling.h"

AudioSessionControlling &AudioSessionControlling::shared()
{
    static AudioSessionControlling session;
    return session;
}
