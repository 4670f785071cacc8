# The 64-bit set: the same tree built again by mingw-w64's x86_64 compiler, into x64/ of
# the build tree, with X64_SET_ONLY on (only tamrock64.exe, the 64-bit sample drivers and
# the 64-bit recording ODBC installer). Built on every build of the 32-bit tree, so that
# a change of a shared source reaches both; the inner build is incremental.
include(ExternalProject)

set(X64_BINARY_DIR ${CMAKE_BINARY_DIR}/x64)
# Where the inner build puts its products (the targets' output directories there).
set(TAMROCK64_EXE ${X64_BINARY_DIR}/app/tamrock64.exe)
set(X64_EXAMPLE_SETUP_DIR ${X64_BINARY_DIR}/examples/setup)
set(X64_EXAMPLE_INSTALLED_DIR ${X64_BINARY_DIR}/examples/installed)
set(ODBC_RECORDER64_DLL ${X64_BINARY_DIR}/tests/app/odbc_recorder/odbccp32.dll)
# The 64-bit sample libraries copied into x64\ of the example setup, the drivers' setup
# library with them.
set(X64_EXAMPLE_DRIVERS tamtext.dll tamxls.dll tamcore.dll tamsetup.dll)

set(x64_products ${TAMROCK64_EXE} ${ODBC_RECORDER64_DLL}
    ${X64_EXAMPLE_INSTALLED_DIR}/tamxls.dll ${X64_EXAMPLE_INSTALLED_DIR}/tamcore.dll)
foreach(driver ${X64_EXAMPLE_DRIVERS})
  list(APPEND x64_products ${X64_EXAMPLE_SETUP_DIR}/${driver})
endforeach()

ExternalProject_Add(x64_set
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${X64_BINARY_DIR}
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-x86_64.cmake
             -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
             -DWARNINGS_AS_ERRORS=${WARNINGS_AS_ERRORS}
             -DX64_SET_ONLY=ON
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${x64_products})
