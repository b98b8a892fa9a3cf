#include "MIDIDevChangeNotifier.h"
