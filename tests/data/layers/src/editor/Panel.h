// Fixture for the layer check: includes that point downwards only.
#include "session/Document.h"
#include "rig/Part.h"
#include <juce_gui_basics/juce_gui_basics.h>
