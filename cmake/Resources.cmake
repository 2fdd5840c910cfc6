# The resource source (texts, menu, accelerators, dialog templates) is one readable
# file compiled into the program as a string, parsed once at first use.
set(CFY_RESOURCE_SRC ${CMAKE_SOURCE_DIR}/resources/cfywin.rc)
set(CFY_RESOURCE_CPP ${CMAKE_BINARY_DIR}/generated/resource_text.cpp)
add_custom_command(
  OUTPUT ${CFY_RESOURCE_CPP}
  COMMAND ${CMAKE_COMMAND} -DIN=${CFY_RESOURCE_SRC} -DOUT=${CFY_RESOURCE_CPP}
          -P ${CMAKE_SOURCE_DIR}/cmake/EmbedResource.cmake
  DEPENDS ${CFY_RESOURCE_SRC} ${CMAKE_SOURCE_DIR}/cmake/EmbedResource.cmake
  COMMENT "Embedding resources/cfywin.rc")

# Named ids of the dialogs and menu commands, from the same source.
set(CFY_RESOURCE_IDS ${CMAKE_BINARY_DIR}/generated/ids/core/resource_ids.h)
add_custom_command(
  OUTPUT ${CFY_RESOURCE_IDS}
  COMMAND ${CMAKE_COMMAND} -DIN=${CFY_RESOURCE_SRC} -DOUT=${CFY_RESOURCE_IDS}
          -P ${CMAKE_SOURCE_DIR}/cmake/ResourceIds.cmake
  DEPENDS ${CFY_RESOURCE_SRC} ${CMAKE_SOURCE_DIR}/cmake/ResourceIds.cmake
  COMMENT "Naming the ids of resources/cfywin.rc")
add_custom_target(cfy_resource_ids DEPENDS ${CFY_RESOURCE_IDS})
