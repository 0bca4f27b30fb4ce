// PLACEHOLDER: replaced by the scope screen.
#include "main.h"
void Repintado() {}
void Representar(int) {}
void RepresentarVol(int) {}
int ScopeReference() { return V33; }
