// SPDX-License-Identifier: GPL-3.0-or-later
// session_read.cpp - a sigrok session file read back for the tests.
#include "session_read.h"

#include <zip.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// Takes a session archive apart in memory. ReadSessionFile() loads the bytes and hands them to
// ReadSession(), which walks the entries in archive order, reads each whole through Entry() and
// files the known names in the Session; ParseIni() then splits the metadata. The first entry that
// fails ends the walk with its message in *error, and *out keeps what was read until then.
bool Entry(zip_t *za, zip_uint64_t index, std::string *out, std::string *error)
{
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, index, 0, &st) < 0 || !(st.valid & ZIP_STAT_SIZE)) {
        *error = zip_strerror(za);
        return false;
    }
    zip_file_t *f = zip_fopen_index(za, index, 0);
    if (f == nullptr) {
        *error = zip_strerror(za);
        return false;
    }
    out->assign(static_cast<size_t>(st.size), '\0');
    // An empty entry skips the read and counts as 0 bytes, which the check below accepts.
    zip_int64_t got = st.size > 0 ? zip_fread(f, &(*out)[0], st.size) : 0;
    zip_fclose(f);
    // zip_fread() returns -1 on failure, so this one comparison catches errors and short reads
    // alike.
    if (got != static_cast<zip_int64_t>(st.size)) {
        *error = "short entry";
        return false;
    }
    return true;
}

void ParseIni(const std::string &text, std::map<std::string, std::string> *out)
{
    std::stringstream s(text);
    std::string section;
    for (std::string line; std::getline(s, line);) {
        if (line.empty())
            continue;
        if (line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
            continue;
        }
        // The first '=' splits the line, so a value may hold more of them. Lines without one are
        // skipped, and a repeated key keeps its last value.
        size_t eq = line.find('=');
        if (eq != std::string::npos)
            (*out)[section + "/" + line.substr(0, eq)] = line.substr(eq + 1);
    }
}

} // namespace

bool ReadSession(const std::string &zip, Session *out, std::string *error)
{
    zip_error_t ze;
    zip_error_init(&ze);
    zip_source_t *src = zip_source_buffer_create(zip.data(), zip.size(), 0, &ze);
    zip_t *za = src != nullptr ? zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &ze) : nullptr;
    if (za == nullptr) {
        *error = zip_error_strerror(&ze);
        // Only after the message is copied, since its text may belong to ze.
        zip_error_fini(&ze);
        // The archive takes over the source only when the open succeeds; until then it must be
        // freed here.
        if (src != nullptr)
            zip_source_free(src);
        return false;
    }
    zip_error_fini(&ze);
    *out = Session();
    bool ok = true;
    zip_int64_t n = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; ok && i < n; ++i) {
        std::string name = zip_get_name(za, static_cast<zip_uint64_t>(i), 0);
        out->entries.push_back(name);
        std::string data;
        ok = Entry(za, static_cast<zip_uint64_t>(i), &data, error);
        if (name == "version")
            out->version = data;
        else if (name == "metadata")
            out->metadata = data;
        else if (name == "analog-1-1-1" || name == "analog-1-2-1") {
            const bool first = name == "analog-1-1-1";
            if (first)
                out->analog_bytes = data.size();
            std::vector<float> &to = first ? out->analog : out->analog2;
            // Stops before an incomplete last group: 10 bytes give 2 samples.
            for (size_t k = 0; k + 4 <= data.size(); k += 4) {
                uint32_t bits = 0;
                // Built by shifts, so the host's byte order does not matter: 00 00 80 3F becomes
                // 0x3F800000, which is 1.0. The uint8_t cast keeps bytes from 0x80 up from being
                // sign-extended.
                for (int b = 0; b < 4; ++b)
                    bits |= static_cast<uint32_t>(static_cast<uint8_t>(data[k + b])) << (8 * b);
                float v;
                memcpy(&v, &bits, sizeof v);
                to.push_back(v);
            }
        }
    }
    ParseIni(out->metadata, &out->meta);
    zip_close(za); // read-only: frees the archive and its source
    return ok;
}

bool ReadSessionFile(const std::string &path, Session *out, std::string *error)
{
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        *error = path + ": cannot open";
        return false;
    }
    std::stringstream s;
    s << f.rdbuf();
    return ReadSession(s.str(), out, error);
}
