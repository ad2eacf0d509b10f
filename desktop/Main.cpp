/*
 * Starts the program with TamsovoxApplication as its JUCE application.
 */
#include "desktop/TamsovoxApplication.h"

START_JUCE_APPLICATION (tvp::TamsovoxApplication)
