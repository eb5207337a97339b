# The treebank frame grammars of the recovery benchmark's long inputs
# (treebank_frames: the frames of a CoNLL-U training part as terminals, one
# production per relation and frame seen), each compiled into a parser of
# its own, when the treebank is there: parser_treebank with the universal
# parts of speech (treebank.kdg), parser_treebank_x with the treebank's
# finer tags (treebank_frames -x, treebank_x.kdg).  TREEBANK_DIR holds
# en_ewt-ud-train.conllu and en_ewt-ud-test.conllu (by default the shared
# data folder beside the repository).  The folder is written to
# treebank_dir for parser_recovery_speed.sh, which takes its long inputs
# from the test part.
add_executable(treebank_frames ${CMAKE_CURRENT_SOURCE_DIR}/treebank_frames.cpp)
set(TREEBANK_DIR ${CMAKE_SOURCE_DIR}/../shared/data/ud-ewt CACHE PATH
    "Folder of the UD English EWT treebank (CoNLL-U) for the recovery benchmark's frame grammar")
if(EXISTS ${TREEBANK_DIR}/en_ewt-ud-train.conllu AND EXISTS ${TREEBANK_DIR}/en_ewt-ud-test.conllu)
  get_filename_component(treebank_dir ${TREEBANK_DIR} REALPATH)
  # treebank_program(NAME KDG OPTIONS...): the grammar that treebank_frames
  # writes with OPTIONS into KDG, compiled into the parser NAME.
  function(treebank_program name kdg)
    add_custom_command(OUTPUT ${kdg}
                       COMMAND treebank_frames ${ARGN} grammar ${treebank_dir}/en_ewt-ud-train.conllu ${kdg}
                       DEPENDS treebank_frames ${treebank_dir}/en_ewt-ud-train.conllu
                       COMMENT "Writing the treebank frame grammar ${kdg}"
                       VERBATIM)
    kdg_grammar_objects(${name}_grammar ${kdg} ${CMAKE_BINARY_DIR}/generated/${name})
    add_executable(${name} ${CMAKE_SOURCE_DIR}/parser/earley/main.cpp)
    target_link_libraries(${name} PRIVATE parser_earley)
    nl_static_program(${name})
    target_sources(${name} PRIVATE $<TARGET_OBJECTS:${name}_grammar>)
  endfunction()
  treebank_program(parser_treebank ${CMAKE_CURRENT_BINARY_DIR}/treebank.kdg)
  treebank_program(parser_treebank_x ${CMAKE_CURRENT_BINARY_DIR}/treebank_x.kdg -x)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/treebank_dir "${treebank_dir}\n")
else()
  file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/treebank_dir)
endif()
