// args.h - reading a command line the way osci-sim and osci-avr both take
// theirs: an option's value as "--name VALUE" or "--name=VALUE", and the
// same error texts for a missing or a bad value.
//
//   ArgReader a(argc, argv);
//   while (a.Next()) {
//       std::string v;
//       if (a.name() == "--freq") {
//           if (!a.Value(&v, error)) return 1;
//           if (!Parse(v)) return a.Bad(v, error);
//       } ...
//   }
// The parsers return 1 on an error, as Bad() does.
#ifndef OSCI_SIM_ARGS_H
#define OSCI_SIM_ARGS_H

#include <string>

namespace osci_sim {

class ArgReader {
public:
    ArgReader(int argc, char **argv) : argc_(argc), argv_(argv) {}
    // Steps to the next argument; false after the last.
    bool Next();
    // The argument as given, and its name: the part before the "=" of a
    // "--name=value", the whole argument otherwise.
    const char *raw() const { return argv_[i_]; }
    const std::string &name() const { return name_; }
    // The option's value: what follows its "=", or the next argument. False
    // with "NAME needs a value" in *error when there is none.
    bool Value(std::string *v, std::string *error);
    // Sets *error to "bad value for NAME: 'V'" and returns 1.
    int Bad(const std::string &v, std::string *error) const;

private:
    int argc_;
    char **argv_;
    int i_ = 0;
    std::string name_;
    std::string inline_value_;
    bool has_inline_value_ = false;
};

} // namespace osci_sim

#endif
