# truck_layer(name DIRS dir... LIBS lib...)
# A layer is every .cpp file in its folders (paths under src/); adding a file to a folder
# adds it to the layer. Layers are static libraries, or shared ones with TRUCK_SHARED_LAYERS.
#
# A layer sees only its own headers and those of the layers it links: each layer gets an
# include tree of its own in the build folder, holding links to the headers of its
# folders, and passes it on to the layers above. A header of a higher layer is therefore
# not found, and a wrong-way include fails the build. Installed, every layer's headers go
# into the one include/ tree at the same relative paths.
#
# truckcore::<name without "truck_"> names the layer, built here (an alias) or installed.
function(truck_layer name)
  cmake_parse_arguments(L "" "" "DIRS;LIBS" ${ARGN})
  set(include_root ${TRUCK_BINARY_DIR}/layers/${name})
  file(REMOVE_RECURSE ${include_root})
  set(sources "")
  foreach(dir IN LISTS L_DIRS)
    file(GLOB dir_sources CONFIGURE_DEPENDS ${TRUCK_SOURCE_DIR}/src/${dir}/*.cpp)
    file(GLOB dir_headers CONFIGURE_DEPENDS ${TRUCK_SOURCE_DIR}/src/${dir}/*.h)
    list(APPEND sources ${dir_sources})
    file(MAKE_DIRECTORY ${include_root}/${dir})
    foreach(header IN LISTS dir_headers)
      get_filename_component(header_name ${header} NAME)
      file(CREATE_LINK ${header} ${include_root}/${dir}/${header_name} SYMBOLIC)
    endforeach()
    if(TRUCK_INSTALL)
      install(FILES ${dir_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${dir})
    endif()
  endforeach()
  if(NOT sources)
    set(stub ${TRUCK_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${stub} "// this layer has headers only\n")
    list(APPEND sources ${stub})
  endif()
  if(TRUCK_SHARED_LAYERS)
    add_library(${name} SHARED ${sources})
  else()
    add_library(${name} STATIC ${sources})
  endif()
  target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${include_root}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_link_libraries(${name} PUBLIC ${L_LIBS})
  string(REGEX REPLACE "^truck_" "" export_name ${name})
  set_target_properties(${name} PROPERTIES EXPORT_NAME ${export_name})
  add_library(truckcore::${export_name} ALIAS ${name})
  if(TRUCK_INSTALL)
    install(TARGETS ${name} EXPORT truckcoreTargets)
  endif()
  set_property(GLOBAL APPEND PROPERTY TRUCK_LAYERS ${name})
endfunction()

# The options of all test code, the programs' and their shared precompiled header's.
function(truck_test_options target)
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gmock)
  target_compile_definitions(${target} PRIVATE
    TRUCK_TESTDATA_DIR="${TRUCK_SOURCE_DIR}/tests/data"
    TRUCK_SHARED_TESTDATA_DIR="${TRUCK_SOURCE_DIR}/tests/data/shared")
  # The test code itself is compiled unoptimised: it is most of what `make test` compiles,
  # and the libraries it drives keep the build's optimisation.
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O0>)
  # A fixture in a file's anonymous namespace is in an included file in a unity batch, which
  # GCC takes for a header's type leaking into the tests that derive from it.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()

# The headers nearly every test file reads (the test framework, JSON, the standard library),
# compiled once for all test programs; a program's own macros come after them on its
# command line, so none of these headers may depend on one.
function(truck_test_pch)
  if(TARGET truck_test_pch)
    return()
  endif()
  set(stub ${TRUCK_BINARY_DIR}/truck_test_pch.cpp)
  file(WRITE ${stub} "// the precompiled header of the test programs\n")
  add_library(truck_test_pch OBJECT ${stub})
  truck_test_options(truck_test_pch)
  target_link_libraries(truck_test_pch PRIVATE nlohmann_json::nlohmann_json)
  target_precompile_headers(truck_test_pch PRIVATE
    <gtest/gtest.h> <gmock/gmock.h> <nlohmann/json.hpp>
    <algorithm> <atomic> <chrono> <cstdint> <cstring> <filesystem> <fstream> <functional>
    <map> <memory> <mutex> <optional> <random> <set> <span> <sstream> <string> <string_view>
    <thread> <unordered_map> <vector>)
endfunction()

# truck_test(name DIR dir LIBS lib...): one GoogleTest program for a folder of tests.
function(truck_test name)
  cmake_parse_arguments(T "" "DIR" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${TRUCK_SOURCE_DIR}/${T_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources} ${TRUCK_SOURCE_DIR}/tests/support/FreshContext.cpp)
  target_include_directories(${name} PRIVATE ${TRUCK_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main)
  truck_test_options(${name})
  # Compiled a few files at a time, the test headers (the test framework, the engine's) are
  # read once a batch instead of once a file: most of what a test file costs to compile.
  if(TRUCK_UNITY_BUILD)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TRUCK_UNITY_BATCH})
  endif()
  if(TRUCK_TEST_PCH)
    truck_test_pch()
    target_precompile_headers(${name} REUSE_FROM truck_test_pch)
  endif()
  # ctest runs each test case in a process of its own; the programs also pass as one
  # process, since the engine context is reset after every case.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endfunction()
