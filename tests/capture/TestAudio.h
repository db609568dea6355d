#pragma once

// Sound for the capture and engine tests: signals made in the test, a WAV writer, a player that
// sends a file into a sink with paplay, and a tone detector that compares spectra, not levels
// (a null sink delivers audio in bursts and mixing changes loudness).

#include <cmath>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <fstream>
#include <numbers>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace TestAudio {

inline std::vector<float> tone(
    double frequency, double seconds, double rate, float amplitude = 0.5f)
{
    std::vector<float> samples(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = amplitude
            * static_cast<float>(
                std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
    return samples;
}

// 16-bit PCM WAV, mono.
inline bool writeWav(const std::string &path, const std::vector<float> &samples, int rate)
{
    std::ofstream out(path, std::ios::binary);
    if (!out)
        return false;
    auto put32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char *>(&v), 4); };
    auto put16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char *>(&v), 2); };
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    out.write("RIFF", 4);
    put32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    put32(16);
    put16(1);
    put16(1);
    put32(static_cast<std::uint32_t>(rate));
    put32(static_cast<std::uint32_t>(rate * 2));
    put16(2);
    put16(16);
    out.write("data", 4);
    put32(dataBytes);
    for (float s : samples) {
        const float clamped = std::fmax(-1.0f, std::fmin(1.0f, s));
        put16(
            static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(clamped * 32767.0f))));
    }
    return static_cast<bool>(out);
}

// Power of one frequency in a block of samples (Goertzel), normalised by the block's energy, so
// that it reads as the share of the block at that frequency whatever the level.
inline double share(const float *samples, std::size_t count, double frequency, double rate)
{
    if (count == 0)
        return 0.0;
    const double w = 2.0 * std::numbers::pi * frequency / rate;
    const double coefficient = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0, energy = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const double s0 = samples[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
        energy += static_cast<double>(samples[i]) * samples[i];
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return energy > 0.0 ? 2.0 * power / (static_cast<double>(count) * energy) : 0.0;
}

// paplay of one file into one sink, stopped when the object goes.
//
// The server holds two seconds of the file ahead of the sink: on a busy machine paplay may not run
// for a good part of a second, and with a short buffer the sink then plays silence in the middle of
// the sound (a capture test saw its tone in only 15 % of the second it checked).
class Player {
public:
    Player(const std::string &file, const std::string &sink, const std::string &server = {})
    {
        std::vector<std::string> arguments { "paplay", "--latency-msec=2000", "--device=" + sink };
        if (!server.empty())
            arguments.push_back("--server=" + server);
        arguments.push_back(file);
        std::vector<char *> argv;
        for (auto &argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&m_pid, "paplay", nullptr, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
    }
    ~Player() { stop(); }
    Player(const Player &) = delete;
    Player &operator=(const Player &) = delete;

    bool started() const { return m_pid > 0; }
    // Holds the player's process still for `milliseconds`, as a machine too busy to run it does.
    void holdUp(int milliseconds) const
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGSTOP);
        ::usleep(static_cast<useconds_t>(milliseconds) * 1000);
        ::kill(m_pid, SIGCONT);
    }
    void stop()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            waitpid(m_pid, &status, 0);
            m_pid = -1;
        }
    }

private:
    pid_t m_pid = -1;
};

} // namespace TestAudio
