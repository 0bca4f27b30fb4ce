// PLACEHOLDER
#include "main.h"
// Finds no port: the candidate table stays untouched and every search fails.
const char *myport[16];
void LoadCandidatePorts() {}
int SearchPort(const char *) { return -1; }
int test3v3() { return 0; }
