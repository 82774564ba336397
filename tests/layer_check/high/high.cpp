// Goes down a layer: allowed.
#include "low/low.h"
