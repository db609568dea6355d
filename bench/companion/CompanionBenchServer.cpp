// Serves one folder with the companion server on a free loopback port for the benchmark script:
// prints "port N" and "token T", then runs until SIGTERM or SIGINT.
#include "CompanionServer.h"

#include <csignal>
#include <cstdio>
#include <memory>
#include <pthread.h>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr); // every thread inherits the mask

    auto store = std::make_shared<InMemoryCompanionStore>(std::nullopt, std::nullopt);
    auto folders = std::make_shared<PathFolderProvider>(argv[1], nullptr);
    CompanionServer server(0, store, folders, "bench", false);
    try {
        server.start();
    } catch (const CompanionError &error) {
        std::fprintf(stderr, "%s\n", error.description().c_str());
        return 1;
    }
    std::printf("port %u\ntoken %s\n", server.status().port, server.token().c_str());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stopSignals, &signal);
    server.stop();
    return 0;
}
