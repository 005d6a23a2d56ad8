// diacase-sort -- sorts lines of Mac OS Roman text in diacase's order, the
// habit of `sort -f` for this character set: case does not count, accents
// do.  See diacase-sort(1); the work is done by the units in sort/.
#include "sort/sort_main.h"

int main(int argc, char** argv) { return diacase_sort::SortMain(argc, argv); }
