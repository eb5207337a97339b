# The sweep of the reading past -mis (parser_watch_sweep.cpp) shares the
# generator and the two readings of the input layer's test.
target_include_directories(bench_watch_sweep PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
