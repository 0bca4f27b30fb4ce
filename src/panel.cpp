// PLACEHOLDER
#include "main.h"
// Gives the panel's functions empty bodies, so calling them changes nothing.
void Repaint() {}
void PrintConsola(const char *) {}
void OnSzoomSelect() {}
void CalldivisorSelect() {}
void ModifiG() {}
void ClickDispatch(int, int, bool &) {}
void CreateWidgets() {}
void InitPanelValues() {}
