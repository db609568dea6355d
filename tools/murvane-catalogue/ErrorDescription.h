#pragma once

#include <exception>
#include <string>

// An error as the tool prints it: the message with its detail, once.
std::string describeError(const std::exception &error);
