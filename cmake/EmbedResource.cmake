# Writes the resource source as a byte array so that any character survives.
file(READ ${IN} HEX_CONTENT HEX)
string(LENGTH "${HEX_CONTENT}" HEX_LEN)
math(EXPR BYTE_LEN "${HEX_LEN} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," BYTES "${HEX_CONTENT}")
file(WRITE ${OUT}
"// Generated from resources/cfywin.rc; do not edit.\n#include <cstddef>\nnamespace cfy::resources {\nextern const unsigned char k_resource_source[];\nextern const std::size_t k_resource_source_size;\nconst unsigned char k_resource_source[] = {${BYTES} 0};\nconst std::size_t k_resource_source_size = ${BYTE_LEN};\n}\n")
