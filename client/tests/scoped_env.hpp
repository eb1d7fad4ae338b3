#pragma once
// ScopedEnv lives with the other test helpers; this name stays for the tests that include it.
#include "client/tests/support.hpp"
