# The apart rule as a build rule: a source compiled the way the game's library is compiled (its
# launcher and include path, handed in from the `client` target) fails when it includes a developer
# header, in each form an include can take, and compiles when it includes none. The sources stand in a
# tree of their own whose client/dev is a link to the checkout's, so the relative forms reach the real
# developer folder as they would from client/<area>/ and client/.
# Run as `cmake -DCXX=<compiler> -DLAUNCHER=<a|b|...> -DINCLUDES=<a|b|...> -DSOURCE_DIR=<checkout>
# -DWORK=<scratch dir> -P apart_forms.cmake`.
foreach(var CXX LAUNCHER SOURCE_DIR WORK)
  if(NOT ${var})
    message(FATAL_ERROR "apart_forms.cmake needs -D${var}")
  endif()
endforeach()
string(REPLACE "|" ";" launcher "${LAUNCHER}")
string(REPLACE "|" ";" includes "${INCLUDES}")
if(NOT launcher MATCHES "refuse_includes")
  message(FATAL_ERROR "the game's library is compiled without the apart rule (launcher: ${launcher})")
endif()
set(flags -std=c++20)
foreach(dir IN LISTS includes)
  list(APPEND flags -I${dir})
endforeach()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/client/hud)
file(CREATE_LINK ${SOURCE_DIR}/client/dev ${WORK}/client/dev SYMBOLIC)
file(WRITE ${WORK}/client/hud/own.hpp "#pragma once\n")

# name | source, relative to the tree | its text | refused
set(cases
  "plain|client/hud/plain.cpp|#include \"own.hpp\"\n|NO"
  "root path|client/hud/root_path.cpp|#include \"client/dev/tests/apart_probe.hpp\"\n|YES"
  "relative|client/hud/relative.cpp|#include \"../dev/tests/apart_probe.hpp\"\n|YES"
  "from client's root|client/from_root.cpp|#include \"dev/tests/apart_probe.hpp\"\n|YES"
  "through a macro|client/hud/macro.cpp|#define PROBE_HEADER \"client/dev/tests/apart_probe.hpp\"\n#include PROBE_HEADER\n|YES"
  "angle brackets|client/hud/angle.cpp|#include <client/dev/tests/apart_probe.hpp>\n|YES")
set(failures)
foreach(row IN LISTS cases)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 name)
  list(GET fields 1 source)
  list(GET fields 2 text)
  list(GET fields 3 refused)
  string(REPLACE "\\n" "\n" text "${text}")
  string(REPLACE "\\\"" "\"" text "${text}")
  file(WRITE ${WORK}/${source} "${text}")
  set(object ${WORK}/${source}.o)
  execute_process(COMMAND ${launcher} ${CXX} ${flags} -MD -MT ${object} -MF ${object}.d -o ${object} -c ${WORK}/${source}
                  WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
  if(refused)
    if(rc EQUAL 0 OR NOT err MATCHES "refuse_includes: .* includes files under" OR EXISTS ${object})
      list(APPEND failures "${name}: not refused by the apart rule (status ${rc}): ${err}")
    endif()
  elseif(NOT rc EQUAL 0)
    list(APPEND failures "${name}: refused (status ${rc}): ${err}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "the apart rule does not hold:\n  ${text}")
endif()
message(STATUS "every include form of a developer header is refused; a game header compiles")
