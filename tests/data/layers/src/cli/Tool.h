// Fixture for the layer check: the command-line tool reaching into the editor.
#include "editor/Panel.h"
#include "rig/Part.h"
