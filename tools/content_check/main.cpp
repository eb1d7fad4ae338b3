#include <cstdio>
#include <span>

#include "tools/content_check/content_check.hpp"

int main(int argc, char** argv) {
  return brindlemar::tools::run_content_check(std::span<const char* const>(argv, static_cast<std::size_t>(argc)),
                                              stdout, stderr);
}
