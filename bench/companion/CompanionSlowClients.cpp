// Slow clients against the companion server, all on 127.0.0.1 and bounded in time: 2 000 sockets
// trickle request heads (one byte each every 200 ms, reconnecting when let go) while one normal
// client asks GET /health over and over on fresh connections. Prints how many of its requests were
// answered, their latency (p50, p99, max) and the process' resident memory.
// Run: build/bench/companion/murvane_bench_companion_slow_clients [seconds] [sockets]
#include "CompanionServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

long residentKiB(const char *key)
{
    std::ifstream status("/proc/self/status");
    std::string name;
    while (status >> name) {
        if (name == key) {
            long value = 0;
            status >> value;
            return value;
        }
        status.ignore(1 << 10, '\n');
    }
    return -1;
}

sockaddr_in loopback(uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

int openTrickler(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    const sockaddr_in address = loopback(port);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One GET /health on a fresh connection; the milliseconds it took, or -1 when it got no 200.
double askHealth(uint16_t port)
{
    const auto start = Clock::now();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    const sockaddr_in address = loopback(port);
    double took = -1;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) {
        const std::string request = "GET /health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                    "\r\nConnection: close\r\n\r\n";
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            std::string answer;
            char chunk[4096];
            for (;;) {
                const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
                if (got <= 0) break;
                answer.append(chunk, static_cast<size_t>(got));
            }
            if (answer.rfind("HTTP/1.1 200", 0) == 0)
                took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        }
    }
    ::close(fd);
    return took;
}

} // namespace

int main(int argc, char **argv)
{
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int sockets = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2000;

    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, static_cast<rlim_t>(sockets) + 1024);
    ::setrlimit(RLIMIT_NOFILE, &files);

    char folderTemplate[] = "/tmp/murvane-slow-clients-XXXXXX";
    if (!::mkdtemp(folderTemplate)) return 1;
    const std::string folder = folderTemplate;
    auto store = std::make_shared<InMemoryCompanionStore>(std::nullopt, std::nullopt);
    auto folders = std::make_shared<PathFolderProvider>(folder, nullptr);
    CompanionServer server(0, store, folders, "bench", false);
    server.start();
    const uint16_t port = server.status().port;
    const long before = residentKiB("VmRSS:");

    std::atomic<bool> done{false};
    std::atomic<long> reconnects{0};
    std::atomic<long> peakConnections{0};
    std::thread trickle([&] {
        std::vector<int> fds;
        for (int i = 0; i < sockets; ++i) fds.push_back(openTrickler(port));
        const std::string head = "GET /health HTTP/1.1\r\nX-Slow: ";
        std::vector<size_t> sent(fds.size(), 0);
        while (!done) {
            for (size_t i = 0; i < fds.size(); ++i) {
                if (fds[i] < 0) {
                    fds[i] = openTrickler(port);
                    sent[i] = 0;
                    continue;
                }
                char probe;
                const ssize_t closed = ::recv(fds[i], &probe, 1, MSG_DONTWAIT);
                const char byte = sent[i] < head.size() ? head[sent[i]] : 'z';
                if (closed == 0 || (closed < 0 && errno != EAGAIN && errno != EWOULDBLOCK) ||
                    (::send(fds[i], &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno != EAGAIN && errno != ENOTCONN)) {
                    ::close(fds[i]);
                    fds[i] = openTrickler(port);
                    sent[i] = 0;
                    ++reconnects;
                    continue;
                }
                ++sent[i];
            }
            peakConnections = std::max<long>(peakConnections, static_cast<long>(server.connectionCount()));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        for (int fd : fds)
            if (fd >= 0) ::close(fd);
    });

    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the trickling sockets are open
    std::vector<double> latencies;
    int asked = 0;
    long peakResident = 0;
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        ++asked;
        const double took = askHealth(port);
        if (took >= 0) latencies.push_back(took);
        peakResident = std::max(peakResident, residentKiB("VmRSS:"));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    done = true;
    trickle.join();
    server.stop();
    std::filesystem::remove_all(folder);

    std::sort(latencies.begin(), latencies.end());
    auto at = [&](double share) {
        if (latencies.empty()) return -1.0;
        return latencies[std::min(latencies.size() - 1, static_cast<size_t>(share * static_cast<double>(latencies.size())))];
    };
    std::printf("%d trickling sockets for %d s (%ld let go and reopened, at most %ld open at the server)\n", sockets,
                seconds, reconnects.load(), peakConnections.load());
    std::printf("GET /health answered %zu of %d; latency p50 %.1f ms, p99 %.1f ms, max %.1f ms\n", latencies.size(),
                asked, at(0.5), at(0.99), latencies.empty() ? -1.0 : latencies.back());
    std::printf("resident memory: %ld KiB before, %ld KiB at most during, %ld KiB peak of the process\n", before,
                peakResident, residentKiB("VmHWM:"));
    return latencies.size() == static_cast<size_t>(asked) ? 0 : 1;
}
