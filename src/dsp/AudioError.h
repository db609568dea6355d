#pragma once

#include <stdexcept>
#include <string>

// An error of an audio routine: a short domain per family ("DeepSearch", "FileIdentify"), a small
// code counted from 1 and an English message. Errors of the libraries underneath are reported in
// their own domain (for example "sndfile") with their own code, so the reason is never dropped.
// Where a family's message is fixed text, the library's own explanation travels in `detail`.
class AudioError : public std::runtime_error {
public:
    AudioError(std::string domain, int code, const std::string &message, std::string detail = {})
        : std::runtime_error(message)
        , m_domain(std::move(domain))
        , m_code(code)
        , m_detail(std::move(detail))
    {
    }

    const std::string &domain() const noexcept { return m_domain; }
    int code() const noexcept { return m_code; }
    std::string message() const { return what(); }
    // What the library underneath said, when it said anything; empty otherwise.
    const std::string &detail() const noexcept { return m_detail; }

private:
    std::string m_domain;
    int m_code;
    std::string m_detail;
};
