#pragma once
// p11-kit's configuration as p11-kit 0.24 reads it, read here without
// p11-kit, so that the module files judged and the libraries loaded are the
// ones p11-kit would have taken from them, by construction:
//
// - a file is split at line feeds; each line loses the white space at both
//   ends (every character isspace accepts in the C locale: blank, tab, line
//   feed, vertical tab, form feed, carriage return); empty lines and lines
//   starting with '#' are skipped;
// - every other line is "name: value", split at the first colon; the name
//   loses white space at its end, the value at its start; both end at a NUL;
//   a later line of the same name replaces the earlier value;
// - a line without a colon, a section header ("[...]") or a PEM block
//   ("-----BEGIN ") makes the whole file unreadable, and p11-kit then reads
//   no module at all;
// - a module file's name is its file name without ".module" when the file
//   name is of p11-kit's form, else the whole file name;
// - the same module name in several folders: the values of the first folder
//   read (user, system, package) win, the later ones only add names the
//   earlier lack;
// - "enable-in" / "disable-in" list program names (separated by commas or
//   white space) in which the module is used or not; "remote" makes the
//   module a remote one, without a library; otherwise "module" names the
//   library, a relative name below p11-kit's module folder;
// - modules come in order of "priority" (highest first), then of name.
#include <map>
#include <optional>
#include <string>
#include <string_view>

using P11KitOptions = std::map<std::string, std::string>;

struct P11KitParse {
    std::optional<P11KitOptions> options;  // nothing: p11-kit refuses the file
    std::string error;                     // why, as p11-kit says it
};

// One configuration file's text.
P11KitParse ParseP11KitConfig(std::string_view text);

// The module name p11-kit gives the module file of this file name.
std::string P11KitModuleName(const std::string& fileName);

// Adds to into every option of defaults it does not have.
void MergeP11KitDefaults(P11KitOptions& into, const P11KitOptions& defaults);

// Whether p11-kit uses the module in the program of that name (empty: p11-kit
// found no name).
bool P11KitModuleEnabled(const P11KitOptions& options, const std::string& programName);

// The library a "module" value names, as p11-kit builds it: an absolute path
// as it is, a relative one below moduleFolder.
std::string P11KitLibraryPath(const std::string& module, const std::string& moduleFolder);

// Whether p11-kit knows how to reach a "remote" value: a command ("|..."), a
// socket at an absolute, well percent-encoded path ("unix:path=/...") or a
// virtual socket ("vsock:..."); it leaves out a remote module of any other
// kind.
bool P11KitRemoteKnown(const std::string& remote);

// The "priority" option as p11-kit reads it (atoi; 0 when missing).
int P11KitPriority(const P11KitOptions& options);
