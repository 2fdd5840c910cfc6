// The termination signals (SIGTERM, SIGINT, SIGHUP) on the one thread. The handler only
// notes the signal and writes a byte into a pipe; the waits of the comm layer and of the
// kit watch the pipe's read end, so a signal wakes a poll() at once, and the kit hands
// the signal to the program at its next turn of event handling.
#pragma once

namespace cfy::platform {

// Catches the three signals from now on (again: nothing more happens).
void signals_install();
// Restores what the signals did before and forgets a pending one (tests).
void signals_uninstall();
// The pipe's read end for a poll(), -1 when not installed.
[[nodiscard]] int signal_wake_fd();
// Empties the pipe once a poll() has found it readable; the signal stays pending.
void signal_wake_drain();
// The signal caught and not yet taken, 0 when none.
[[nodiscard]] int signal_pending();
// Takes the pending signal: it, or 0.
[[nodiscard]] int signal_take();

// A pipe through which a signal handler wakes a poll(): ends that never block and are not
// inherited by children. False when none could be made.
[[nodiscard]] bool open_wake_pipe(int& read_fd, int& write_fd);
// Reads everything waiting in such a pipe.
void drain_wake_pipe(int read_fd);

}  // namespace cfy::platform
