// Logs one line and ends: the test of the log's end of process runs it with the log's writer held
// up, and sees whether the process still ends.
#include "AppLog.h"

int main()
{
    appLog(QStringLiteral("ONE line before the end"));
    return 0;
}
