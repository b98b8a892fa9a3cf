// The program's entry point: JUCE's standard application start with TorvexApplication.
#include "TorvexApplication.h"

START_JUCE_APPLICATION(TorvexApplication)
