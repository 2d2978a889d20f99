# Installs the build into a fresh prefix, builds tests/install/consumer against it with
# find_package(Kestrin), runs it, and checks that the pkg-config files resolve.
#   -DBUILD_DIR=<this build> -DSOURCE_DIR=<consumer sources> -DWORK_DIR=<scratch folder>
#   -DCXX=<compiler> -DGENERATOR=<generator>
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(LAST_OUTPUT "${out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --strip)
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX}
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Debug)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
file(MAKE_DIRECTORY ${WORK_DIR}/data ${WORK_DIR}/home)
# The program's named database goes into an engine home of its own, not the user's.
set(ENV{KX_ENGINE_HOME} ${WORK_DIR}/home)
run(${WORK_DIR}/build/consumer ${WORK_DIR}/data)
message(STATUS "consumer: ${LAST_OUTPUT}")

file(GLOB pcdirs ${prefix}/lib*/pkgconfig ${prefix}/lib/*/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "${pcdirs}")
run(pkg-config --cflags --libs kestrin-record kestrin-sql)
string(FIND "${LAST_OUTPUT}" "-I${prefix}/" at)
if(at EQUAL -1)
  message(FATAL_ERROR "pkg-config does not point into the prefix: ${LAST_OUTPUT}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
