// Small text helpers that every layer uses when it reads input: blanks,
// tokens, case-blind prefixes, numbers read without overflow, and two C
// library functions kept in their own namespace, because the C library of
// some platforms declares functions of the same names with other rules.
#pragma once

#include <cstdio>
#include <string>

bool        is_space(char c);                       // blank, tab, line end, vertical tab, form feed
const char* skip_space(const char* p);
char*       skip_space(char* p);
const char* skip_token(const char* p);              // past the characters up to the next blank
bool        begins_with(const char* text, const char* word);   // word is a prefix of text, case ignored

// Opens a text file to read; nullptr with errno set when it cannot be opened
// or is a directory (which some systems open, to fail at the first read).
std::FILE*  open_text_file(const char* name);

// What a path names, links followed: a regular file is the only thing a
// reader of data files (networks, records, books) opens, as a pipe or a
// device would block or never end, and the only thing a writer replaces.
enum path_kind_t { PATH_ABSENT, PATH_REGULAR, PATH_DIRECTORY, PATH_OTHER };
path_kind_t path_kind(const char* path, std::string* absent_why = nullptr);   // absent_why: why not found, in the system's words
// "does not exist", "is a directory", "is not a regular file (a device, pipe
// or socket)"; "is a regular file" for PATH_REGULAR.
const char* path_kind_words(path_kind_t kind);

namespace compat {

// First occurrence of needle in haystack, or nullptr. The needle's first
// character must match exactly (case included); the rest match in either case.
// An empty needle matches at the start.
const char* strcasestr(const char* haystack, const char* needle);
char*       strcasestr(char* haystack, const char* needle);

// Token splitter: returns the token at *stringp and ends it at the first
// character found in delim, leaving *stringp just past it (nullptr when the text
// ended first). Returns nullptr when *stringp is nullptr.
char* strsep(char** stringp, const char* delim);

// Reads a number the way "%d" does (optional white space, an optional sign,
// decimal digits) but clamps it to the int range instead of overflowing.
// Returns false, leaving *value alone, when no number follows.
bool read_clamped_int(const char* text, int* value);

} // namespace compat
