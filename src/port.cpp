// PLACEHOLDER: replaced by the port layer.
#include "port.h"
// Holds the port variables' starting values and functions that answer with fixed results without
// touching a device: ReadSerie and IniRs232 return -1, WriteSerie 1 whatever the length. Only
// DelayMs really waits.
int32_t MiBAUDIOS = 9600;
void *hSerial = nullptr;
PortParams dcbSerialParams;
PortTimeouts time_out;
const char *MODEMDEVICE = nullptr;
void DelayMs(int ms) { SDL_Delay(ms); }
int IniRs232() { return -1; }
int CloseRs232() { return 0; }
int WriteSerie(void *, const char *, int) { return 1; }
int ReadSerie(void *, char *, int) { return -1; }
void PrintSerial(const char *) {}
static SerialBackend *g_backend = nullptr;
void SetSerialBackend(SerialBackend *b) { g_backend = b; }
SerialBackend &CurrentSerialBackend() { return g_backend ? *g_backend : PosixSerialBackend(); }
