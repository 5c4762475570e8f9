// Fixture for the layer check: a GUI module below the user interface.
#include <juce_gui_basics/juce_gui_basics.h>
#include "rig/Part.h"
