// option_value.cpp - an option's value, joined by '=' or in the next word.
#include "option_value.h"

#include <cstring>

bool OptionIs(const char *arg, const char *name)
{
    size_t len = strlen(name);
    // "--ports" does not pass for "--port", since arg[6] is 's'; the prefix match comes first so
    // that arg[len] lies within the string.
    return strncmp(arg, name, len) == 0 && (arg[len] == '\0' || arg[len] == '=');
}

// Needs OptionIs() to hold for argv[*i], because arg[len] is read unchecked.
bool TakeOptionValue(const char *name, int argc, const char *const *argv, int *i,
                     std::string *value, std::string *error, const char *what)
{
    const char *arg = argv[*i];
    size_t len = strlen(name);
    const char *v = nullptr;
    if (arg[len] == '=')
        v = arg + len + 1;
    else if (*i + 1 < argc)
        v = argv[++*i];
    // "--port=" ends here without trying the next word; *value stays untouched.
    if (v == nullptr || v[0] == '\0') {
        *error = std::string("option '") + name + "' needs " + what;
        return false;
    }
    *value = v;
    return true;
}
