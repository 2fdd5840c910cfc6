# Writes core/resource_ids.h: a named constant for every dialog, drop-down menu and menu
# command of the resource source, from the "# id NAME" that ends its line.
file(STRINGS ${IN} LINES)
set(BODY "")
foreach(line IN LISTS LINES)
  if(line MATCHES "^dialog ([0-9]+) .*# id ([a-z_]+)$")
    string(APPEND BODY "inline constexpr int k_${CMAKE_MATCH_2}_dialog = ${CMAKE_MATCH_1};\n")
  elseif(line MATCHES "^ *popup ([0-9]+) .*# id ([a-z_]+)$")
    string(APPEND BODY "inline constexpr int k_${CMAKE_MATCH_2}_menu = ${CMAKE_MATCH_1};\n")
  elseif(line MATCHES "^ *item ([0-9]+) .*# id ([a-z_]+)$")
    string(APPEND BODY "inline constexpr int k_${CMAKE_MATCH_2}_command = ${CMAKE_MATCH_1};\n")
  endif()
endforeach()
file(WRITE ${OUT}.new "// Generated from resources/cfywin.rc; do not edit.\n#pragma once\n\nnamespace cfy::core {\n\n${BODY}\n}  // namespace cfy::core\n")
# Rewritten only when it changes, so that a resource text edit rebuilds nothing else.
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.new)
