// The one source of diacase_gtest_pch (tests/CMakeLists.txt), whose
// precompiled GoogleTest header every test program reuses.
#include <gtest/gtest.h>
