// Linked into test programs that drive the GL driver or SDL: their one-off allocations live in
// libraries loaded and unloaded at run time, which the leak checker cannot attribute. Address
// checking stays on.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
