// device_state.cpp - the device's shared state and its start values.
#include "device_state.h"

#include <cstdio>

#include "protocol.h"

// ---- Settings and modes -------------------------------------------------
int32_t MODO = 1;
int32_t xtiempo2 = 10;
char VARI[100];

// ---- Acquisition --------------------------------------------------------
int32_t tiempo1 = 25;
int32_t tiempo2 = 50;
int32_t tiempo3 = 100;
int32_t ContadorI = 0;
unsigned char Binput[1032];
unsigned char Binput2[4];
int32_t DatosPan[1030];
int32_t V33 = 0;
bool portok = false;

const char *ModeName(int32_t mode)
{
    switch (mode) {
    case kModeVoltmeter: return "voltmeter";
    case kModeAutomatic: return "automatic";
    case kModeTriggerUp: return "trigger-up";
    case kModeTriggerDown: return "trigger-down";
    }
    return "unknown";
}

int ReferenceCount()
{
    static bool reported = false;
    if (V33 >= 1)
        return V33;
    if (!reported) {
        reported = true;
        printf("Reference reading %d from the device: scaling by the nominal count %d\n",
               static_cast<int>(V33), proto::kNominalReference);
    }
    return proto::kNominalReference;
}
