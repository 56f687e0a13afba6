# bk_discover_suites(<target> [ENVIRONMENT ...]): one ctest test per GoogleTest
# suite of the program (gtest filter "Suite.*"), listed when ctest starts.
# Every test process pays the sanitizers' start-up (hundreds of megabytes of
# relocated data); a process per suite instead of per case saves most of it.
set(BK_GTEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/gtest_suites_add.cmake)
function(bk_discover_suites target)
  cmake_parse_arguments(D "" "" "ENVIRONMENT" ${ARGN})
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}")
  file(GENERATE OUTPUT "${base}_suites_include.cmake" CONTENT
"set(exe [==[$<TARGET_FILE:${target}>]==])
set(list_file [==[${base}_suites.cmake]==])
if(EXISTS \"\${exe}\")
  if(NOT EXISTS \"\${list_file}\" OR NOT \"\${list_file}\" IS_NEWER_THAN \"\${exe}\")
    execute_process(COMMAND \"${CMAKE_COMMAND}\" -D \"EXE=\${exe}\" -D \"NAME=${target}\"
      -D [==[ENVIRONMENT=${D_ENVIRONMENT}]==] -D [==[WORKDIR=$<TARGET_FILE_DIR:${target}>]==]
      -D \"OUT=\${list_file}\" -P [==[${BK_GTEST_SUITES_SCRIPT}]==] RESULT_VARIABLE listed)
    if(NOT listed EQUAL 0)
      file(REMOVE \"\${list_file}\")
    endif()
  endif()
  if(EXISTS \"\${list_file}\")
    include(\"\${list_file}\")
  else()
    add_test(${target}_NOT_LISTED ${target}_NOT_LISTED)
  endif()
else()
  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_suites_include.cmake")
endfunction()
