// args.cpp - the command-line reader of osci-sim and osci-avr.
#include "args.h"

namespace osci_sim {

bool ArgReader::Next()
{
    // i_ starts at 0, so the program name is skipped.
    if (++i_ >= argc_)
        return false;
    name_ = argv_[i_];
    inline_value_.clear();
    has_inline_value_ = false;
    size_t eq = name_.find('=');
    // Cuts at the first "=": "--link=a=b" gives "--link" and "a=b".
    if (name_.compare(0, 2, "--") == 0 && eq != std::string::npos) {
        inline_value_ = name_.substr(eq + 1);
        name_.resize(eq);
        has_inline_value_ = true;
    }
    return true;
}

bool ArgReader::Value(std::string *v, std::string *error)
{
    // Tested by flag, since "--name=" carries an empty value of its own.
    if (has_inline_value_) {
        *v = inline_value_;
        return true;
    }
    if (i_ + 1 >= argc_) {
        *error = name_ + " needs a value";
        return false;
    }
    *v = argv_[++i_];
    // i_ now rests on the value, so Next() moves past it and raw() returns it.
    return true;
}

int ArgReader::Bad(const std::string &v, std::string *error) const
{
    *error = "bad value for " + name_ + ": '" + v + "'";
    return 1;
}

} // namespace osci_sim
