/*
 * Supplies the program's entry point, which runs the application object.
 */
#include "app/KinemorphicaApplication.h"

START_JUCE_APPLICATION (KinemorphicaApplication)
