// Fixture for the layer check: a sibling folder it may not use.
#include "rig/Part.h"
#include "core/Reader.h"
