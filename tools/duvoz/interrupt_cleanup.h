// Temporary output files that an interrupt (Ctrl-C, SIGTERM, SIGHUP) must
// not leave behind. OutputFile registers its temporary file while it is being
// written; the signal handler removes every registered file and then lets
// the signal end the process as it would have.
#pragma once

namespace duvoz::tool {

// Returns a slot to pass to forgetOnInterrupt, or -1 when every slot is
// taken (the file is then not removed on an interrupt). The path must stay
// valid until forgetOnInterrupt.
int removeOnInterrupt(const char *path);
void forgetOnInterrupt(int slot);

}  // namespace duvoz::tool
