#include "TMidiAlias.h"
