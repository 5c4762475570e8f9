// Fixture for the layer check: one upward include, one downward.
#include "editor/Panel.h"
#include "rig/Part.h"
