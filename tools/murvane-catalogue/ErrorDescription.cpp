/*
 * Recognises an AudioError by dynamic_cast and adds its detail in brackets unless the message
 * already holds it; others give what().
 */
#include "ErrorDescription.h"

#include "AudioError.h"

std::string describeError(const std::exception &error)
{
    if (const auto *audio = dynamic_cast<const AudioError *>(&error)) {
        std::string text = audio->message();
        if (!audio->detail().empty() && text.find(audio->detail()) == std::string::npos)
            text += " (" + audio->detail() + ")";
        return text;
    }
    return error.what();
}
