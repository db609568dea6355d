#include "AudioDiagnostics.h"

#include <functional>

namespace {

// Each observer is the action that removes it.
std::vector<std::function<void()>> &observers()
{
    static std::vector<std::function<void()>> list;
    return list;
}

} // namespace

void AudioDiagnostics::stop()
{
    for (auto &remove : observers())
        remove();
    observers().clear();
}

std::size_t AudioDiagnostics::observerCount()
{
    return observers().size();
}
