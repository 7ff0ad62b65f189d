// SPDX-License-Identifier: MIT
#include "interrupt_cleanup.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace duvoz::tool {
namespace {

// Keeps a fixed table of atomic path pointers, shared by ordinary threads and the signal handler
// without a lock, which a handler could not safely take. Paths are put in and taken out by slot,
// and the handler unlinks those still there. The handler is installed by the first HeldInterrupts,
// so registering a path without one ever made has no effect.
static_assert(sizeof(sigset_t) <= 128, "HeldInterrupts keeps a sigset_t in 128 bytes");

// More than any sensible number of parallel conversions in one batch.
constexpr int kSlots = 256;
std::atomic<const char *> registered[kSlots];
constexpr int kSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGPIPE,   SIGUSR1,
                            SIGUSR2, SIGXFSZ, SIGXCPU, SIGALRM, SIGVTALRM, SIGPROF};

// Only async-signal-safe calls: unlink, sigaction, raise.
void onSignal(int sig) {
  for (auto &slot : registered) {
    // The exchange hands each path to one handler only, should two run at once.
    if (const char *path = slot.exchange(nullptr)) ::unlink(path);
  }
  // The signal stays blocked while its handler runs, so the raised one arrives on return and ends
  // the process by default.
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  ::sigaction(sig, &plain, nullptr);
  ::raise(sig);
}

void installHandlers() {
  for (int sig : kSignals) {
    struct sigaction current {};
    ::sigaction(sig, nullptr, &current);
    if (current.sa_handler != SIG_DFL) continue;  // ignored (nohup) or the embedder's own
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);
  }
}

}  // namespace

HeldInterrupts::HeldInterrupts() {
  static std::once_flag installed;
  std::call_once(installed, installHandlers);
  sigset_t held, before;
  sigemptyset(&held);
  for (int sig : kSignals) sigaddset(&held, sig);
  ::pthread_sigmask(SIG_BLOCK, &held, &before);
  std::memcpy(before_, &before, sizeof before);
}

HeldInterrupts::~HeldInterrupts() {
  sigset_t before;
  // Restoring the saved mask, not unblocking, keeps the signals held when scopes nest.
  std::memcpy(&before, before_, sizeof before);
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);  // a held signal arrives now
}

int removeOnInterrupt(const char *path) {
  for (int i = 0; i < kSlots; ++i) {
    // Reset each round, because a failed exchange overwrites it with the slot's path.
    const char *expected = nullptr;
    if (registered[i].compare_exchange_strong(expected, path)) return i;
  }
  return -1;
}

void forgetOnInterrupt(int slot) {
  if (slot >= 0 && slot < kSlots) registered[slot].store(nullptr);
}

}  // namespace duvoz::tool
