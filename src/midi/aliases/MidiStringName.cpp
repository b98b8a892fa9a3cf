#include "MidiStringName.h"
