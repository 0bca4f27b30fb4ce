// option_value.h - reading "--name VALUE" and "--name=VALUE" on a command
// line, the same way in osci and osci-capture.
//
// OptionIs(arg, "--port") holds for "--port" and "--port=...";
// TakeOptionValue() then takes the value, from the same word after '=' or
// from the next one (advancing *i), and refuses a missing or empty value
// with "option '--port' needs <what>".
#ifndef OSCI_OPTION_VALUE_H
#define OSCI_OPTION_VALUE_H

#include <string>

bool OptionIs(const char *arg, const char *name);
bool TakeOptionValue(const char *name, int argc, const char *const *argv, int *i,
                     std::string *value, std::string *error, const char *what);

#endif
