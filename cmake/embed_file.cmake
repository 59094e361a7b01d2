# Turns a binary file into a C++ source defining
#   const unsigned char SYMBOL[] and const size_t SYMBOL_size,
# so that the engine carries its default network with no file at run time, in
# every build (the MinGW cross builds included).
# Usage: cmake -DINPUT=file -DOUTPUT=file.cpp -DSYMBOL=name -DHEADER=header.h
#              [-DNETWORK_HIDDEN=N] -P embed_file.cmake
# With NETWORK_HIDDEN the file is a network (eval/nnue.h) whose hidden size
# (bytes 12-15) must be N: a build for another size would refuse it at every start.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
if(DEFINED NETWORK_HIDDEN AND hex_length GREATER_EQUAL 32)
  string(SUBSTRING "${hex}" 24 8 hidden_hex)
  string(REGEX MATCH "^(..)(..)(..)(..)$" hidden_hex "${hidden_hex}")
  math(EXPR file_hidden "0x${CMAKE_MATCH_4}${CMAKE_MATCH_3}${CMAKE_MATCH_2}${CMAKE_MATCH_1}")
  if(NOT file_hidden EQUAL NETWORK_HIDDEN)
    message(FATAL_ERROR "The network ${INPUT} has hidden size ${file_hidden} but this build is for "
            "MOORVANTLE_NNUE_HIDDEN=${NETWORK_HIDDEN}: embed a network of that size (-DMOORVANTLE_EVALFILE=path, "
            "make EVALFILE=path) or build for the file's size")
  endif()
endif()
math(EXPR byte_count "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Sixty-four bytes a line keeps the source readable to editors and compilers.
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){64})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}"
  "// Generated from ${INPUT} by cmake/embed_file.cmake: do not edit.\n"
  "#include \"${HEADER}\"\n\n"
  "alignas(64) const unsigned char ${SYMBOL}[] = {\n${bytes}\n};\n"
  "const size_t ${SYMBOL}_size = ${byte_count};\n")
