brindlemar_bench(content_bench SOURCES content_bench.cpp DEPS data)
if(TARGET content_bench)
  target_compile_definitions(content_bench PRIVATE
    BRINDLEMAR_SHIPPED_CONTENT="${CMAKE_SOURCE_DIR}/assets/data/content.ron")
endif()
