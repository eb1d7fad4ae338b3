# The developer tools stay apart: no source of the game includes a file under client/dev/. The game is
# client/ outside client/dev/ and the libraries it is built from; the benchmarks and tools/ are developer
# programs themselves and may. Run as `cmake -DSOURCE_DIR=<checkout> -P apart.cmake`; a violation lists
# each including file and line and fails.
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "apart.cmake needs -DSOURCE_DIR=<checkout>")
endif()
set(roots client engine sim net data core telemetry)
set(files)
foreach(root IN LISTS roots)
  file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE ${SOURCE_DIR}
       ${SOURCE_DIR}/${root}/*.cpp ${SOURCE_DIR}/${root}/*.hpp ${SOURCE_DIR}/${root}/*.h ${SOURCE_DIR}/${root}/*.inc)
  list(APPEND files ${found})
endforeach()
list(FILTER files EXCLUDE REGEX "^client/dev/")
set(violations)
foreach(file IN LISTS files)
  file(STRINGS ${SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]client/dev/")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    list(APPEND violations "${file}: ${line}")
  endforeach()
endforeach()
list(LENGTH files checked)
if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "files outside client/dev/ include the developer tools:\n  ${text}")
endif()
message(STATUS "${checked} files of the game, none includes client/dev/")
