# examples/parallel.sh against one run of the large-lexicon parser
# (parallel_bench.sh), started by bench/run.sh as bench_parallel.
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/bench_parallel
     CONTENT "#!/usr/bin/env bash
exec bash ${CMAKE_CURRENT_SOURCE_DIR}/parallel_bench.sh ${CMAKE_CURRENT_BINARY_DIR}
"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
