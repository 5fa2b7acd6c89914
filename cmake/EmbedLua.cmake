# truck_embed_lua(target dir [NAMESPACE ns]): compiles the .lua files of a folder into the
# target, as the function ns::WrapperScript(name) (ns: protocol unless given) that answers
# a file's source by its module name (the file name without ".lua"). Run with -P, this
# file writes that source.
if(CMAKE_SCRIPT_MODE_FILE)
  file(GLOB scripts ${DIR}/*.lua)
  list(SORT scripts)
  set(arrays "")
  set(lookups "")
  set(i 0)
  foreach(script IN LISTS scripts)
    get_filename_component(module ${script} NAME_WE)
    file(READ ${script} hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
    string(APPEND arrays "const char kScript${i}[] = {${bytes}};\n")
    string(APPEND lookups "    if (module == \"${module}\") return {kScript${i}, sizeof kScript${i}};\n")
    math(EXPR i "${i} + 1")
  endforeach()
  file(WRITE ${OUT}.tmp "// Made from ${DIR} by cmake/EmbedLua.cmake.\n#include <string_view>\n\nnamespace ${NAMESPACE} {\nnamespace {\n${arrays}}  // namespace\n\nstd::string_view WrapperScript(std::string_view module)\n{\n${lookups}    return {};\n}\n\n}  // namespace ${NAMESPACE}\n")
  file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
  return()
endif()

function(truck_embed_lua target dir)
  cmake_parse_arguments(E "" "NAMESPACE" "" ${ARGN})
  if(NOT E_NAMESPACE)
    set(E_NAMESPACE protocol)
  endif()
  file(GLOB scripts CONFIGURE_DEPENDS ${TRUCK_SOURCE_DIR}/${dir}/*.lua)
  set(out ${TRUCK_BINARY_DIR}/generated/${target}_scripts.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DDIR=${TRUCK_SOURCE_DIR}/${dir} -DOUT=${out} -DNAMESPACE=${E_NAMESPACE}
            -P ${TRUCK_SOURCE_DIR}/cmake/EmbedLua.cmake
    DEPENDS ${scripts} ${TRUCK_SOURCE_DIR}/cmake/EmbedLua.cmake
    COMMENT "Embedding the Lua scripts of ${dir}")
  target_sources(${target} PRIVATE ${out})
endfunction()
