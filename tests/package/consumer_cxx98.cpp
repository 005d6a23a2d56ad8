// The C header compiled as C++98: every declaration, the noexcept it gives
// C++ included, has to parse there.
#include <diacase.h>

int compare_names(const char* a, const char* b) { return strdiacasecmp(a, b); }
