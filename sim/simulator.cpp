// PLACEHOLDER
#include "simulator.h"
