// PLACEHOLDER
#include "main.h"
void MiTimer() {}
