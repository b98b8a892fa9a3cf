#include "TMidiRouter.h"
