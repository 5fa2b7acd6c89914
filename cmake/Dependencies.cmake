# Every library comes from Debian's packages (scripts/install-deps lists them).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(PNG REQUIRED)
find_package(CLI11 CONFIG REQUIRED)
pkg_check_modules(LUAJIT REQUIRED IMPORTED_TARGET luajit)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(BULLET REQUIRED IMPORTED_TARGET bullet)
pkg_check_modules(PROTOBUF REQUIRED IMPORTED_TARGET protobuf)
# Native Lua modules opened into the script state, from Debian's lua-cjson, lua-lpeg and
# lua-socket packages: linked statically, or as their shared objects into shared layers
# (the archives are not position-independent). Neither form brings a Lua runtime of its own.
if(TRUCK_SHARED_LAYERS)
  set(lua_module_suffix .so)
else()
  set(lua_module_suffix .a)
endif()
find_library(LUA_CJSON_LIB NAMES liblua5.1-cjson${lua_module_suffix} REQUIRED)
find_library(LUA_LPEG_LIB NAMES liblua5.1-lpeg${lua_module_suffix} REQUIRED)
find_library(LUA_SOCKET_LIB NAMES liblua5.1-socket${lua_module_suffix} REQUIRED)
set(TRUCK_LUA_MODULES ${LUA_CJSON_LIB} ${LUA_LPEG_LIB} ${LUA_SOCKET_LIB})
