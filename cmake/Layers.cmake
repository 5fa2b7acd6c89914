# truck_layer(name DIRS dir... LIBS lib...)
# A layer is every .cpp file in its folders; adding a file to a folder adds it to the layer.
# Layers are static libraries, or shared ones with TRUCK_SHARED_LAYERS (see CMakeLists.txt).
function(truck_layer name)
  cmake_parse_arguments(L "" "" "DIRS;LIBS" ${ARGN})
  set(sources "")
  foreach(dir IN LISTS L_DIRS)
    file(GLOB dir_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${dir_sources})
  endforeach()
  if(NOT sources)
    set(stub ${CMAKE_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${stub} "// this layer has no sources yet\n")
    list(APPEND sources ${stub})
  endif()
  if(TRUCK_SHARED_LAYERS)
    add_library(${name} SHARED ${sources})
  else()
    add_library(${name} STATIC ${sources})
  endif()
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${L_LIBS})
endfunction()

# truck_test(name DIR dir LIBS lib...): one GoogleTest program for a folder of tests.
function(truck_test name)
  cmake_parse_arguments(T "" "DIR" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${T_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    TRUCK_TESTDATA_DIR="${CMAKE_SOURCE_DIR}/tests/data"
    TRUCK_SHARED_TESTDATA_DIR="${CMAKE_SOURCE_DIR}/tests/data/shared")
  # Each test case runs in a process of its own, so process-wide singletons
  # (the facade, the controller, the engine) start fresh for every case.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endfunction()
