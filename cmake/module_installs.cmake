# The program's start-up list. A module names in its bk_module call what it
# puts in place at start-up (INSTALLS <name> <header> <function>, the header
# relative to src/); the configure step writes them, in the order the modules
# are added (lowest floor first, so the print service comes before every
# screen), as one table that the program and the gallery both run. A table of
# plain calls, not self-registering statics: a static library's object that
# nothing references would be left out of the link, and its module with it.

# bk_module_installs_add(<library> <name> <header> <function> ...)
function(bk_module_installs_add library)
  set(rest ${ARGN})
  list(LENGTH rest count)
  math(EXPR extra "${count} % 3")
  if(count EQUAL 0 OR NOT extra EQUAL 0)
    message(FATAL_ERROR "${library}: INSTALLS takes <name> <header> <function> triples, got: ${rest}")
  endif()
  while(rest)
    list(POP_FRONT rest entry header function)
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/src/${header})
      message(FATAL_ERROR "${library}: INSTALLS ${entry} names src/${header}, which does not exist")
    endif()
    set_property(GLOBAL APPEND PROPERTY BK_MODULE_INSTALLS "${entry}|${library}|${header}|${function}")
  endwhile()
  set_property(GLOBAL APPEND PROPERTY BK_MODULE_INSTALL_LIBRARIES ${library})
endfunction()

# bk_module_installs_write(<target>): the table as library <target>, linking
# every library that installs something; app/module_list.h declares it.
function(bk_module_installs_write target)
  get_property(entries GLOBAL PROPERTY BK_MODULE_INSTALLS)
  get_property(libraries GLOBAL PROPERTY BK_MODULE_INSTALL_LIBRARIES)
  set(includes "#include <type_traits>\n\n#include \"app/module_list.h\"\n")
  set(rows)
  set(names)
  foreach(line ${entries})
    string(REPLACE "|" ";" fields "${line}")
    list(GET fields 0 entry)
    list(GET fields 1 library)
    list(GET fields 2 header)
    list(GET fields 3 function)
    if(entry IN_LIST names)
      message(FATAL_ERROR "two modules install an entry named ${entry}")
    endif()
    list(APPEND names ${entry})
    string(APPEND includes "#include \"${header}\"\n")
    string(APPEND rows "        {\"${entry}\", \"${library}\", \"${header}\", \"${function}\", &callInstall<&${function}>},\n")
  endforeach()
  set(text "// Written by the configure step from the modules' INSTALLS (cmake/module_installs.cmake).\n\n")
  string(APPEND text "${includes}\n")
  string(APPEND text "namespace bk::app {\n\nnamespace {\n\n")
  string(APPEND text "template <auto install>\nvoid callInstall(state::AppScope& scope) {\n")
  string(APPEND text "    if constexpr (std::is_invocable_v<decltype(install), state::AppScope&>)\n")
  string(APPEND text "        install(scope);\n    else\n        install();\n}\n\n}  // namespace\n\n")
  string(APPEND text "const std::vector<ModuleInstall>& programModules() {\n")
  string(APPEND text "    static const std::vector<ModuleInstall> list{\n${rows}    };\n    return list;\n}\n\n")
  string(APPEND text "}  // namespace bk::app\n")
  set(out ${PROJECT_BINARY_DIR}/generated/module_installs.cpp)
  # Rewritten only when it changes, so a configure step rebuilds nothing.
  file(CONFIGURE OUTPUT ${out} CONTENT "${text}" @ONLY)
  bk_module(${target} SOURCES ${out} DEPS app ${libraries})
endfunction()
