#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

// The error value of the companion's HTTP layer: the status the server answers with and the English
// text that goes into the JSON error body.
struct HTTPError : std::exception {
    int64_t status = 500;
    std::string message;

    HTTPError(int64_t status_, std::string message_) : status(status_), message(std::move(message_)) {}
    const char *what() const noexcept override { return message.c_str(); }
};

// A failure of the network (receive or send); the connection is closed without an answer.
struct NetworkError : std::exception {
    int code = 0;
    explicit NetworkError(int code_) : code(code_) {}
    const char *what() const noexcept override { return "network error"; }
};
