// Fixture for the layer check: a tool reaching into the editor.
#include "editor/Panel.h"
#include "files/Document.h"
