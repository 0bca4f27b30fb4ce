// PLACEHOLDER: replaced by the widgets.
#include "objetos.h"
void TextoE::Value(const char *) {}
