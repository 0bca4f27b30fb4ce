// PLACEHOLDER: replaced by the Linux serial back end.
#include "port.h"
SerialBackend &PosixSerialBackend() { static SerialBackend *b = nullptr; return *b; }
