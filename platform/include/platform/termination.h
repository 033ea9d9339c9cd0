// The signals that ask a program to end (SIGTERM, SIGINT, SIGHUP: `kill`, Ctrl+C, a logout, a
// service manager).
#pragma once

namespace platform {

// Called once, on a thread of its own, for the first of these signals.
using TerminationHandler = void (*)(int signal);

// Installs handlers for SIGTERM, SIGINT and SIGHUP and starts the thread that runs `first` for
// the first of them; a second one, at any moment until the process ends, ends it at once with
// `again_status`, after a line on standard error and close_dialogs() (only async-signal-safe
// calls). A second of the first one's kind sent by the same process within 35 ms of it (a
// signal to the program and then to its process group) is the same request: a line, nothing
// more. SIGPIPE is ignored: a write to a closed pipe fails with EPIPE. The signals are blocked
// in the calling thread, so in every thread it starts later: call it before any other thread
// exists. Children started by the platform layer get an empty mask.
void watch_termination_signals(TerminationHandler first, int again_status);

// "SIGTERM", "SIGINT", "SIGHUP", or "signal" for another number.
const char* termination_signal_name(int signal);

} // namespace platform
