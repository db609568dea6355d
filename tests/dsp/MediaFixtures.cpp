/*
 * Makes the audio the tests feed in and measures what comes back. makeTone builds an argument
 * list, ffmpeg puts the common options in front, and run starts the process and waits for it, so a
 * file is complete when the call returns. The sine and dominantFrequency pair works in memory,
 * without a process.
 */
#include "MediaFixtures.h"

#include <fftw3.h>

#include <cmath>
#include <fcntl.h>
#include <fstream>
#include <numbers>
#include <random>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace MediaFixtures {

TempDir::TempDir()
{
    std::random_device device;
    const auto base = std::filesystem::temp_directory_path();
    // create_directory returns false when the name is already taken, and the loop then draws
    // another number. Two objects or test processes therefore never share a folder; other failures
    // throw.
    for (;;) {
        m_path = base / ("murvane-dsp-" + std::to_string(::getpid()) + "-" + std::to_string(device()));
        if (std::filesystem::create_directory(m_path))
            break;
    }
}

TempDir::~TempDir()
{
    // The overload with an error code does not throw on a file system error, which would end the
    // program if it left a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

int run(const std::vector<std::string> &arguments)
{
    // These pointers lead into the strings of `arguments`, which outlive the child because the
    // function waits for it. The list must end with a null pointer.
    std::vector<char *> argv;
    for (const auto &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With no input to wait for, the child cannot hang on a prompt. Standard error is left alone,
    // so ffmpeg's messages still reach the test log.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return -1;
    // An exit status lies in 0 to 255, so -1 is free to mean not started, not waited for or ended
    // by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ffmpeg(const std::vector<std::string> &arguments)
{
    std::vector<std::string> full { "ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-threads", "1" };
    full.insert(full.end(), arguments.begin(), arguments.end());
    return run(full) == 0;
}

bool makeTone(const std::string &path, double seconds, const std::vector<std::string> &encoder,
    double frequency, int rate, int channels)
{
    // The sine source is mono; `-ac` stands after the input and spreads it over `channels` equal
    // channels on output. The encoder arguments come later still.
    std::vector<std::string> arguments {
        "-f", "lavfi", "-i",
        "sine=frequency=" + std::to_string(frequency) + ":sample_rate=" + std::to_string(rate)
            + ":duration=" + std::to_string(seconds),
        "-ac", std::to_string(channels),
    };
    arguments.insert(arguments.end(), encoder.begin(), encoder.end());
    arguments.push_back(path);
    return ffmpeg(arguments);
}

void copyPrefix(const std::string &source, const std::string &target, std::uintmax_t bytes)
{
    std::ifstream in(source, std::ios::binary);
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    std::vector<char> data(static_cast<std::size_t>(bytes));
    in.read(data.data(), static_cast<std::streamsize>(bytes));
    // gcount is what was really read: asking for 100 bytes of a 60-byte file writes 60.
    out.write(data.data(), in.gcount());
}

double dominantFrequency(const PcmBuffer &buffer, double skipSeconds)
{
    const double rate = buffer.format().sampleRate;
    const auto skip = static_cast<std::size_t>(skipSeconds * rate);
    // Too little audio gives 0.0. With 0.25 s skipped at 44100 Hz, more than 22,066 frames are
    // needed, which also keeps `count - 1` below from being zero.
    if (buffer.frameLength() <= 2 * skip + 16)
        return 0.0;
    const std::size_t count = buffer.frameLength() - 2 * skip;
    std::size_t size = 1;
    // For 2 s at 44100 Hz, `count` is 66,150 and `size` becomes 524,288, so bins lie 0.084 Hz
    // apart.
    while (size < 4 * count)
        size *= 2;

    std::vector<float> input(size, 0.0f);
    const float *samples = buffer.channel(0) + skip;
    for (std::size_t i = 0; i < count; ++i) {
        const double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (count - 1));
        input[i] = static_cast<float>(samples[i] * hann);
    }
    std::vector<fftwf_complex> spectrum(size / 2 + 1);
    // FFTW_ESTIMATE leaves the arrays untouched while planning. A measuring plan would overwrite
    // the input filled above.
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(static_cast<int>(size), input.data(), spectrum.data(), FFTW_ESTIMATE);
    fftwf_execute(plan);
    fftwf_destroy_plan(plan);

    std::vector<double> magnitude(spectrum.size());
    for (std::size_t k = 0; k < spectrum.size(); ++k)
        magnitude[k] = std::log(1e-20 + std::hypot(spectrum[k][0], spectrum[k][1]));
    // Starting at 1 and stopping before the last bin leaves the peak a neighbour on both sides,
    // and keeps a constant offset in bin 0 from winning.
    std::size_t peak = 1;
    for (std::size_t k = 1; k + 1 < magnitude.size(); ++k) {
        if (magnitude[k] > magnitude[peak])
            peak = k;
    }
    const double left = magnitude[peak - 1], centre = magnitude[peak], right = magnitude[peak + 1];
    const double denominator = left - 2 * centre + right;
    // Moves the peak towards its stronger neighbour: 1, 3, 2 gives 0.5 * (1 - 2) / -3, or 0.17 of
    // a bin to the right. Three equal values, as in silence, would divide by zero.
    const double offset = denominator != 0.0 ? 0.5 * (left - right) / denominator : 0.0;
    return (peak + offset) * rate / size;
}

PcmBufferPtr sine(double frequency, std::uint32_t frames, const AudioFormat &format, float amplitude)
{
    PcmBufferPtr buffer = PcmBuffer::make(format, frames);
    for (int c = 0; c < format.channelCount; ++c) {
        float *samples = buffer->channel(c);
        for (std::uint32_t i = 0; i < frames; ++i)
            samples[i] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency * i / format.sampleRate));
    }
    buffer->setFrameLength(frames);
    return buffer;
}

} // namespace MediaFixtures
