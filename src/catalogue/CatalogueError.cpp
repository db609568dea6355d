/*
 * Builds the error object thrown for a catalogue failure from a code and an optional detail.
 * make() joins the code's fixed sentence and the detail into one message, and passes the detail on
 * separately as well.
 */
#include "CatalogueError.h"

namespace CatalogueError {

namespace {

const char *messageFor(Code code)
{
    switch (code) {
    case Code::missing:
        return "no catalogue found";
    case Code::unreadable:
        return "cannot read the catalogue";
    case Code::locked:
        return "the catalogue is locked by another writer";
    case Code::badSignature:
        return "not a signature";
    case Code::writeFailed:
        return "cannot write the catalogue";
    case Code::damaged:
        return "the catalogue is damaged; run 'murvane-catalogue rebuild' to make it again from the files it lists";
    case Code::outdated:
        return "the catalogue was made by an older version of murvane-catalogue; run 'murvane-catalogue rebuild' "
               "to make it again from the files it lists (or 'murvane-catalogue add' over your music folders)";
    }
    // Reached only by a value outside the enum, such as a cast integer.
    return "catalogue error";
}

} // namespace

AudioError make(Code code, std::string detail)
{
    std::string message = messageFor(code);
    // "path entry" with Code::damaged ends the message in ": path entry"; an empty detail adds no
    // colon.
    if (!detail.empty())
        message += ": " + detail;
    return AudioError(kDomain, static_cast<int>(code), message, std::move(detail));
}

} // namespace CatalogueError
