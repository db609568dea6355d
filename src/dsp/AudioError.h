#pragma once

#include <stdexcept>
#include <string>

// An error of an audio routine: a short domain per family ("DeepSearch", "FileIdentify"), a small
// code counted from 1 and an English message. Errors of the libraries underneath are reported in
// their own domain (for example "FFmpeg") with their own code, so the reason is never dropped.
class AudioError : public std::runtime_error {
public:
    AudioError(std::string domain, int code, const std::string &message)
        : std::runtime_error(message)
        , m_domain(std::move(domain))
        , m_code(code)
    {
    }

    const std::string &domain() const noexcept { return m_domain; }
    int code() const noexcept { return m_code; }
    std::string message() const { return what(); }

private:
    std::string m_domain;
    int m_code;
};
