# The input memory benchmark (parser_input_memory.sh, started by
# bench/run.sh as bench_input_memory): the shipped parser's peak memory over
# many sentences, with and without a message each, and on one huge sentence
# in each input language, with and without -mis.  PARSER_BENCH_PROGRAM names another parser program to run
# beside it (a build of an earlier commit, say).
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/bench_input_memory
     CONTENT "#!/usr/bin/env bash
exec bash ${CMAKE_CURRENT_SOURCE_DIR}/parser_input_memory.sh $<TARGET_FILE:run_usage> $<TARGET_FILE:parser> \${PARSER_BENCH_PROGRAM:-}
"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
