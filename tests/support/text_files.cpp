// SPDX-License-Identifier: GPL-3.0-or-later
#include "text_files.h"

#include <dirent.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

// File helpers that answer failure with an empty result, so a caller cannot tell a missing file or
// folder from an empty one by the result alone. Files() filters what Entries() lists, one level
// deep and subfolders included.
std::string ReadFile(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

std::string TempDir()
{
    char tmpl[] = "/tmp/osci_test_XXXXXX";
    // mkdtemp() fills in the X's in place, hence the writable array.
    const char *d = mkdtemp(tmpl);
    return d != nullptr ? d : "";
}

std::vector<std::string> Entries(const std::string &dir)
{
    std::vector<std::string> names;
    DIR *d = opendir(dir.c_str());
    if (d == nullptr)
        return names;
    while (const dirent *e = readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..")
            names.push_back(n);
    }
    closedir(d);
    // readdir() promises no order; sorting makes lists comparable.
    std::sort(names.begin(), names.end());
    return names;
}

std::set<std::string> Files(const std::string &dir)
{
    std::set<std::string> out;
    for (const std::string &n : Entries(dir))
        if (n[0] != '.')
            out.insert(n);
    return out;
}

void RemoveAll(const std::string &dir)
{
    // An empty path would be the working folder to some callers' eyes.
    if (dir.empty())
        return;
    // With an error_code, a failed removal does not throw out of a test's teardown.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}
