#include "ListenRequest.h"

namespace {
// Read and written on the GUI thread only.
bool g_pending = false;
}

bool ListenRequest::pending()
{
    return g_pending;
}

void ListenRequest::setPending(bool value)
{
    g_pending = value;
}

bool ListenRequest::take()
{
    const bool was = g_pending;
    g_pending = false;
    return was;
}

QUrl ListenLink::url()
{
    return QUrl(QStringLiteral("murvane://listen"));
}
