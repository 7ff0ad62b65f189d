// Temporary output files that an interrupt (Ctrl-C, SIGTERM, SIGHUP) must
// not leave behind. OutputFile registers its temporary file while it is being
// written; the signal handler removes every registered file and then lets
// the signal end the process as it would have.
#pragma once

namespace duvoz::tool {

// mkstemp(pattern), with the new file registered for removal before any of
// those signals can arrive: they are held back from the creation until the
// registration. Returns the descriptor (-1 and errno on failure) and sets
// slot for forgetOnInterrupt (-1 when every slot is taken; the file is then
// not removed on an interrupt). pattern must stay valid until then.
int makeTempFileRemovedOnInterrupt(char *pattern, int &slot);
void forgetOnInterrupt(int slot);

}  // namespace duvoz::tool
