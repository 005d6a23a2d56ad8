// scratch.h -- scratch files, created in a folder, and the -o file a run
// makes: removed on every way out (normal end, error, and SIGINT, SIGTERM,
// SIGHUP, SIGPIPE, after which the process ends by that signal as it would
// have) unless kept.
#ifndef DIACASE_SORT_SCRATCH_H
#define DIACASE_SORT_SCRATCH_H

#include <signal.h>

#include <string>

namespace diacase_sort {

// Installs the handlers that remove the scratch files on the signals above,
// except for signals this process was started ignoring.
void InstallScratchCleanup();

// Creates a new empty file, mode 0600, in folder `dir`, named after `stem`
// ("<dir>/<stem>XXXXXX"), and registers it for removal.  Returns its
// descriptor and sets *path.  Fails with a message naming the folder.
int CreateScratchFile(const std::string& dir, const char* stem, std::string* path);

// Registers `path`, a file this run has just made (the output of -o), for
// removal on an error or a signal, as a scratch file is, until
// KeepScratchFile() or RemoveScratchFile() forgets it.  The caller holds
// the signals from making the file until this returns, so that no signal
// finds it made and unregistered.
void RegisterMadeFile(const std::string& path);

// Unlinks a registered file and forgets it.
void RemoveScratchFile(const std::string& path);

// Forgets a registered file without removing it.
void KeepScratchFile(const std::string& path);

// Unlinks every registered file.
void RemoveAllScratchFiles();

// Blocks the catchable signals that would end the process, for a stretch
// that must not be cut short, and lets them in again at the end of scope
// (a signal that came in the meantime then takes effect).
class HoldSignals {
 public:
  HoldSignals();
  HoldSignals(const HoldSignals&) = delete;
  HoldSignals& operator=(const HoldSignals&) = delete;
  ~HoldSignals();

 private:
  sigset_t saved_;
};

}  // namespace diacase_sort

#endif  // DIACASE_SORT_SCRATCH_H
