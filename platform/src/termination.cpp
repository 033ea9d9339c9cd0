#include "platform/termination.h"

#include "platform/shell.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <semaphore.h>
#include <sys/types.h>
#include <thread>
#include <unistd.h>

namespace platform {
namespace {

constexpr int watched[] = {SIGTERM, SIGINT, SIGHUP};

// A signal of the first one's kind from the same process within this long after it is the same
// request: GNU timeout and service managers signal the program and then its process group, one
// call after the other, and the two copies arrive apart by as long as this thread waits to run.
// A person asking again (a second `kill` from the same shell) takes several times as long.
constexpr std::int64_t same_request_ns = 35 * 1000000;

std::atomic<int> received{0};
std::atomic<int> first_signal{0};
// The first signal's sender (0 when the kernel sent it: a terminal's Ctrl+C or hang-up) and
// when it came.
std::atomic<pid_t> first_sender{0};
std::atomic<std::int64_t> first_at{0};
int exit_status_again = 4;
sem_t wake;

std::int64_t now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The process that sent the signal with kill() or sigqueue(), else 0.
pid_t sender_of(const siginfo_t* info) {
    if (info == nullptr || (info->si_code != SI_USER && info->si_code != SI_QUEUE)) return 0;
    return info->si_pid;
}

void write_text(const char* text) {
    const size_t n = std::strlen(text);
    ssize_t rc = ::write(STDERR_FILENO, text, n);
    (void)rc;
}

// Handlers run one at a time: only the watcher thread takes these signals, each with all of
// them blocked.
void on_signal(int signal, siginfo_t* info, void*) {
    const pid_t sender = sender_of(info);
    const std::int64_t at = now_ns();
    if (received.fetch_add(1) == 0) {
        first_signal.store(signal);
        first_sender.store(sender);
        first_at.store(at);
        sem_post(&wake);
        return;
    }
    if (sender != 0 && signal == first_signal.load() && sender == first_sender.load() &&
        at - first_at.load() < same_request_ns) {
        write_text("[ZORVA] ");
        write_text(termination_signal_name(signal));
        write_text(" again at once from the same sender (a signal to the process group too): the same request\n");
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
    action.sa_sigaction = on_signal;
    action.sa_flags = SA_RESTART | SA_SIGINFO;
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
