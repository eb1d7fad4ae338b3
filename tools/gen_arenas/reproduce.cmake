# Runs the arena generator into the build tree and compares its output with the committed files.
file(REMOVE_RECURSE ${OUT}/regenerated)
execute_process(COMMAND ${GEN} --out ${OUT}/regenerated --png ${OUT}/png RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "brindlemar-gen-arenas failed (${rc})")
endif()
foreach(name IN LISTS FILES)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT}/regenerated/${name}.cpp ${DATA}/${name}.cpp
                  RESULT_VARIABLE diff)
  if(NOT diff EQUAL 0)
    message(FATAL_ERROR "${DATA}/${name}.cpp differs from the generator's output; run the regenerate-arenas target")
  endif()
endforeach()
