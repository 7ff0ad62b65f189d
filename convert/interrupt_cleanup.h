// SPDX-License-Identifier: MIT
// Temporary output names that an interrupt must not leave behind. Where the
// output is written under a hidden name (systems without unnamed files), that
// name is registered while it exists; the signal handler removes every
// registered name and then lets the signal end the process as it would have.
// The signals are those that end a process by default and can be caught:
// Ctrl-C, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1/2, SIGXFSZ and the like.
#pragma once

namespace duvoz::tool {

// Holds those signals back in this thread for its lifetime (installing the
// handler first): a name created and registered, or created and renamed,
// inside one such scope cannot be left behind by them.
class HeldInterrupts {
 public:
  HeldInterrupts();
  ~HeldInterrupts();
  HeldInterrupts(const HeldInterrupts &) = delete;
  HeldInterrupts &operator=(const HeldInterrupts &) = delete;

 private:
  unsigned char before_[128];  // the thread's previous signal mask (a sigset_t)
};

// Registers `path` (which must stay valid until forgotten) for removal on an
// interrupt. Returns the slot for forgetOnInterrupt, or -1 when every slot is
// taken (the name is then not removed on an interrupt).
int removeOnInterrupt(const char *path);
void forgetOnInterrupt(int slot);

}  // namespace duvoz::tool
