#include "MidiManager.h"
