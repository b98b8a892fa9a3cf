#include "AlsaMidiService.h"
