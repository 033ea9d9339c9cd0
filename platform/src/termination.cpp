#include "platform/termination.h"

#include "platform/shell.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <pthread.h>
#include <semaphore.h>
#include <thread>
#include <unistd.h>

namespace platform {
namespace {

constexpr int watched[] = {SIGTERM, SIGINT, SIGHUP};

std::atomic<int> received{0};
std::atomic<int> first_signal{0};
int exit_status_again = 4;
sem_t wake;

void write_text(const char* text) {
    const size_t n = std::strlen(text);
    ssize_t rc = ::write(STDERR_FILENO, text, n);
    (void)rc;
}

void on_signal(int signal) {
    if (received.fetch_add(1) == 0) {
        first_signal.store(signal);
        sem_post(&wake);
        return;
    }
    write_text("[ZORVA] ");
    write_text(termination_signal_name(signal));
    write_text(" again while the program ends: ending it now\n");
    close_dialogs();
    _exit(exit_status_again);
}

sigset_t watched_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : watched) sigaddset(&set, s);
    return set;
}

} // namespace

const char* termination_signal_name(int signal) {
    switch (signal) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "signal";
    }
}

void watch_termination_signals(TerminationHandler first, int again_status) {
    static std::atomic<bool> installed{false};
    if (installed.exchange(true)) return;
    exit_status_again = again_status;
    sem_init(&wake, 0, 0);
    struct sigaction action {};
    action.sa_handler = on_signal;
    action.sa_flags = SA_RESTART;
    sigfillset(&action.sa_mask);
    for (int s : watched) sigaction(s, &action, nullptr);
    // A write to a closed pipe (standard error's reader gone: `| head`, a closed log viewer)
    // fails with EPIPE instead of ending the program: what it prints is lost, nothing else.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, nullptr);
    // Only the watcher takes them: no other thread has a call cut short by one.
    const sigset_t set = watched_set();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([first, set] {
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        while (sem_wait(&wake) != 0 && errno == EINTR) {
        }
        first(first_signal.load());
        // The thread stays, the only one that takes the signals, until the process ends: a
        // second one (during the shutdown, the teardown after it or the exit handlers) ends the
        // process in its handler.
        for (;;) pause();
    }).detach();
}

} // namespace platform
