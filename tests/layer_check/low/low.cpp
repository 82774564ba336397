// Goes up a layer: the check must refuse it.
#include "high/high.h"
