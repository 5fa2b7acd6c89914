# cmake -DSETTINGS=<file> -P RunConsumers.cmake, the settings file giving BUILD (the build
# folder), SOURCE (the checkout), WORK (a scratch folder), GENERATOR and COMPILER_ARGS (the
# build's compiler and flags as -D arguments, so that sanitizer builds link).
#
# Installs the built core into a scratch prefix, runs the installed player, then builds and
# runs the consumer project against the installed package and with the core as a
# subdirectory.
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

function(expect text)
  string(FIND "${output}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "expected \"${text}\" in:\n${output}")
  endif()
endfunction()

include(${SETTINGS})
file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/prefix)
run("installing" ${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix})
run("the installed player" ${prefix}/bin/truckcore --help)
expect("pack")

run("configuring against the installed package" ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR} -B ${WORK}/installed
    -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${prefix} ${COMPILER_ARGS})
run("building against the installed package" ${CMAKE_COMMAND} --build ${WORK}/installed --parallel 4)
run("the consumer of the installed package" ${WORK}/installed/consumer)
expect("|(3, 4, 0)| = 5")
message(STATUS "${output}")

run("configuring with the core as a subdirectory" ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR} -B ${WORK}/subdirectory
    -G ${GENERATOR} -DTRUCK_SOURCE=${SOURCE} ${COMPILER_ARGS})
run("building with the core as a subdirectory" ${CMAKE_COMMAND} --build ${WORK}/subdirectory --target consumer
    --parallel 4)
run("the consumer of the subdirectory" ${WORK}/subdirectory/consumer)
expect("über, protobuf wrapper embedded")
message(STATUS "${output}")

# The scratch copy of the libraries is large; the consumers' builds stay for a look.
file(REMOVE_RECURSE ${prefix})
