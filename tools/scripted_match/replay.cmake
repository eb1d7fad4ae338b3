# Runs the scripted match twice with the same seed and fails unless both summaries match byte for byte.
foreach(n 1 2)
  execute_process(COMMAND ${RUN} --seed ${SEED} --steps ${STEPS} --out ${OUT}/summary_${n}.json
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "brindlemar-scripted-match failed (${rc})")
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT}/summary_1.json ${OUT}/summary_2.json
                RESULT_VARIABLE diff)
if(NOT diff EQUAL 0)
  message(FATAL_ERROR "two runs with seed ${SEED} wrote different summaries: ${OUT}/summary_1.json and summary_2.json")
endif()
