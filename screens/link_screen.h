// The screens' side of what the link shows (link/link_screen.h): installed by the program
// and by the tests' and fuzz targets' resets alike, so that all run the same dialogs.
#pragma once

namespace cfy::screens {

void install_link_screen();

}  // namespace cfy::screens
