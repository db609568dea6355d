#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>

// Support shared by the platform tests.
namespace PlatformTestSupport {

// Makes the QCoreApplication of the test program when there is none yet.
void ensureApplication();

// Whether this process is a child started by runInChild().
bool isChild();

// Runs the current test again in a child process of this test program, with `environment` changes
// applied, and returns its exit code (0: the child's assertions passed). Its output is appended
// to `output` when given.
int runInChild(const QProcessEnvironment &changes, QString *output = nullptr);

// Waits, running the event loop, until `condition` holds or `timeoutMs` passes.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 10000);

} // namespace PlatformTestSupport
