# Every library comes from Debian's packages (scripts/install-deps lists them). The libraries'
# dependencies only: the installed package's config includes this file as it is, with
# TRUCK_SHARED_LAYERS set as the libraries were built.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(PNG REQUIRED)
# OpenGL 4.5 and EGL for the drawing backend (libopengl-dev, libegl-dev).
find_package(OpenGL REQUIRED COMPONENTS OpenGL EGL)
# Unicode case mapping for names matched without regard to case.
find_package(ICU REQUIRED COMPONENTS uc)
pkg_check_modules(LUAJIT REQUIRED IMPORTED_TARGET luajit)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(BULLET REQUIRED IMPORTED_TARGET bullet)
pkg_check_modules(PROTOBUF REQUIRED IMPORTED_TARGET protobuf)
# Rasterises the UI's font into glyph atlases.
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
# Native Lua modules opened into the script state, from Debian's lua-cjson, lua-lpeg and
# lua-socket packages: linked statically, or as their shared objects into shared layers
# (the archives are not position-independent). Neither form brings a Lua runtime of its own.
if(TRUCK_SHARED_LAYERS)
  set(lua_module_suffix .so)
else()
  set(lua_module_suffix .a)
endif()
set(TRUCK_LUA_MODULES "")
foreach(module cjson lpeg socket)
  find_library(TRUCK_LUA_${module} NAMES liblua5.1-${module}${lua_module_suffix} REQUIRED)
  if(NOT TARGET truckcore_lua::${module})
    add_library(truckcore_lua::${module} UNKNOWN IMPORTED)
    set_target_properties(truckcore_lua::${module} PROPERTIES IMPORTED_LOCATION ${TRUCK_LUA_${module}})
  endif()
  list(APPEND TRUCK_LUA_MODULES truckcore_lua::${module})
endforeach()
