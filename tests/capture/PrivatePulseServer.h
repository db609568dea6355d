#pragma once

// A PulseAudio server of the test's own, on a private socket, so that a test may kill it without
// touching the shared server of the test run. Header-only; used by the capture and engine tests.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

class PrivatePulseServer {
public:
    // What the server has: the run's usual devices (null sinks "speakers" and "micfeed" and the
    // source "mic" made from micfeed's monitor, the defaults "speakers" and "mic"); only the
    // speakers, as a computer without a microphone, whose default source the server then makes
    // the speakers' monitor; or no device at all.
    enum class Devices { speakersAndMicrophone, speakersOnly, none };

    explicit PrivatePulseServer(Devices devices = Devices::speakersAndMicrophone)
    {
        char pattern[] = "/tmp/murvane-pulse-XXXXXX";
        if (!mkdtemp(pattern))
            return;
        m_dir = pattern;
        m_socket = m_dir + "/native";

        const std::string runtime = "XDG_RUNTIME_DIR=" + m_dir;
        const std::string home = "HOME=" + m_dir;
        std::vector<std::string> environment { runtime, home, "PATH=/usr/bin:/bin" };
        std::vector<std::string> arguments {
            "pulseaudio",
            "-n",
            "--daemonize=no",
            "--exit-idle-time=-1",
            "--use-pid-file=no",
            "--disable-shm=yes",
            "--log-target=file:" + m_dir + "/log",
            "--load=module-native-protocol-unix socket=" + m_socket + " auth-anonymous=1",
        };
        if (devices != Devices::none)
            arguments.push_back("--load=module-null-sink sink_name=speakers rate=48000");
        if (devices == Devices::speakersAndMicrophone) {
            arguments.push_back("--load=module-null-sink sink_name=micfeed rate=48000");
            arguments.push_back("--load=module-remap-source master=micfeed.monitor source_name=mic");
        }
        std::vector<char *> argv;
        for (auto &argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::vector<char *> envp;
        for (auto &entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        if (posix_spawnp(&m_pid, "pulseaudio", nullptr, nullptr, argv.data(), envp.data()) != 0) {
            m_pid = -1;
            return;
        }
        // Ready when pactl gets an answer; bounded.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (runPactl({ "info" }) == 0) {
                if (devices != Devices::none)
                    runPactl({ "set-default-sink", "speakers" });
                if (devices == Devices::speakersAndMicrophone)
                    runPactl({ "set-default-source", "mic" });
                m_ready = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    ~PrivatePulseServer()
    {
        kill();
        if (!m_dir.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_dir, ignored);
        }
    }

    PrivatePulseServer(const PrivatePulseServer &) = delete;
    PrivatePulseServer &operator=(const PrivatePulseServer &) = delete;

    bool ready() const { return m_ready; }
    std::string address() const { return "unix:" + m_socket; }
    std::string logPath() const { return m_dir + "/log"; }

    // Ends the server the hard way, as a crash would.
    void kill()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            int status = 0;
            waitpid(m_pid, &status, 0);
            m_pid = -1;
        }
    }

    int runPactl(std::vector<std::string> arguments) const
    {
        arguments.insert(arguments.begin(), { "pactl", "--server=" + address() });
        std::vector<char *> argv;
        for (auto &argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int spawned = posix_spawnp(&pid, "pactl", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            return -1;
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    std::string m_dir;
    std::string m_socket;
    pid_t m_pid = -1;
    bool m_ready = false;
};
