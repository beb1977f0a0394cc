# The bench's libraries for the Windows build. Debian ships fmt, CLI11,
# nlohmann-json and Eigen for the build machine only; all four can be used from their
# headers alone (fmt with FMT_HEADER_ONLY), so the Windows build takes the
# installed headers, and only those: an include root of its own that holds
# the four folders and nothing else of /usr/include. Each package gets a
# config file here, so that the bench's find_package() calls find them.
# zlib comes from Debian's MinGW build (libz-mingw-w64-dev) through the
# toolchain's find root, linked statically: the programs need no zlib1.dll.
set(ZLIB_USE_STATIC_LIBS ON)
set(MPPT_HEADER_PACKAGES_INCLUDE /usr/include CACHE PATH
    "Where the headers of fmt, CLI11 and nlohmann-json are installed (libfmt-dev, libcli11-dev, nlohmann-json3-dev)")
set(root ${PROJECT_BINARY_DIR}/header_packages)
foreach(package_folder fmt:fmt CLI11:CLI nlohmann_json:nlohmann Eigen3:eigen3)
  string(REPLACE ":" ";" pair ${package_folder})
  list(GET pair 0 package)
  list(GET pair 1 folder)
  if(NOT EXISTS ${MPPT_HEADER_PACKAGES_INCLUDE}/${folder})
    message(FATAL_ERROR "No ${folder} headers in ${MPPT_HEADER_PACKAGES_INCLUDE} for the Windows build of the bench. "
      "Install them (bash scripts/install-deps.sh test) or set -DMPPT_HEADER_PACKAGES_INCLUDE=<dir>.")
  endif()
  file(MAKE_DIRECTORY ${root}/include)
  if(NOT EXISTS ${root}/include/${folder})
    file(CREATE_LINK ${MPPT_HEADER_PACKAGES_INCLUDE}/${folder} ${root}/include/${folder} SYMBOLIC)
  endif()
  set(${package}_DIR ${root}/${package} CACHE PATH "" FORCE)
endforeach()
file(WRITE ${root}/fmt/fmt-config.cmake "
if(NOT TARGET fmt::fmt)
  add_library(fmt::fmt INTERFACE IMPORTED)
  set_target_properties(fmt::fmt PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${root}/include
                        INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY=1)
endif()
")
file(WRITE ${root}/CLI11/cli11-config.cmake "
if(NOT TARGET CLI11::CLI11)
  add_library(CLI11::CLI11 INTERFACE IMPORTED)
  set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${root}/include)
endif()
")
file(WRITE ${root}/nlohmann_json/nlohmann_json-config.cmake "
if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${root}/include)
endif()
")
file(WRITE ${root}/Eigen3/eigen3-config.cmake "
if(NOT TARGET Eigen3::Eigen)
  add_library(Eigen3::Eigen INTERFACE IMPORTED)
  set_target_properties(Eigen3::Eigen PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${root}/include/eigen3)
endif()
")
