#pragma once

#include <QString>
#include <functional>
#include <memory>

// Keeps the machine from idle sleep for as long as it lives; destroying it lets the machine sleep
// again. The engine only holds tokens: the desktop's inhibitor lives in the platform module,
// above the engine, and the application shell hands it in as an ActivityStarter.
class ActivityToken {
public:
    virtual ~ActivityToken() = default;
};

// Begins an activity for a reason such as "identify-file"; null when the desktop offers no way to
// stay awake (that is not an error: the work goes on regardless).
using ActivityStarter = std::function<std::unique_ptr<ActivityToken>(const QString &reason)>;
