# The library as a user builds and installs it: configured with the
# defaults, built and installed into a scratch prefix. Fails unless test
# control is left out (no vyn_test_* export, no vyn_test.h installed), the
# installed vyn_api.h is the source's, and the C client builds against the
# installed library and runs.
#   cmake -DSOURCE=client -DWORK=dir -DNM=nm -DCC=cc -DJOBS=n -P check_production.cmake
set(build ${WORK}/build)
set(prefix ${WORK}/prefix)
file(REMOVE_RECURSE ${WORK})

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed:\n${out}")
  endif()
endfunction()

run("configure" ${CMAKE_COMMAND} -S ${SOURCE} -B ${build} -DCMAKE_BUILD_TYPE=RelWithDebInfo)
run("build" ${CMAKE_COMMAND} --build ${build} --parallel ${JOBS})
run("install" ${CMAKE_COMMAND} --install ${build} --prefix ${prefix})

file(GLOB headers RELATIVE ${prefix}/include ${prefix}/include/*)
if(NOT headers STREQUAL "vyn_api.h")
  message(FATAL_ERROR "installed headers: ${headers}, expected vyn_api.h alone")
endif()
file(SHA256 ${SOURCE}/include/vyn_api.h source_hash)
file(SHA256 ${prefix}/include/vyn_api.h installed_hash)
if(NOT source_hash STREQUAL installed_hash)
  message(FATAL_ERROR "the installed vyn_api.h is not the source's")
endif()

set(LIBRARY ${prefix}/lib/libvyn_api.so)
set(TEST_CONTROL OFF)
include(${CMAKE_CURRENT_LIST_DIR}/check_exports.cmake)

run("the C client's build" ${CC} -std=c11 -Wall -Wextra -pedantic -Werror
  -o ${WORK}/c_client ${CMAKE_CURRENT_LIST_DIR}/c_client.c -I${prefix}/include
  -L${prefix}/lib -Wl,-rpath,${prefix}/lib -lvyn_api)
run("the C client" ${WORK}/c_client)
