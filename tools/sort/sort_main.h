// sort_main.h -- diacase-sort from its arguments to its exit status: the
// program's main() calls this, and the unit tests may too.
#ifndef DIACASE_SORT_SORT_MAIN_H
#define DIACASE_SORT_SORT_MAIN_H

namespace diacase_sort {

// Runs diacase-sort; returns the exit status.  Every failure, a worker
// thread's included, ends here as a one-line message on standard error;
// the scratch files are removed on every way out.
int SortMain(int argc, char** argv);

}  // namespace diacase_sort

#endif  // DIACASE_SORT_SORT_MAIN_H
