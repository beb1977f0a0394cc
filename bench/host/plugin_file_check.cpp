/*
 * Inspects a plug-in file on Linux by reading its ELF headers directly, so no code in it runs, and
 * turns loader failures into messages that point the user at the cause. check_plugin_file goes
 * from coarse to fine: file status, readability, MZ or ELF magic, machine, class and byte order
 * against the build's own, object type, and last check_simuser_symbol. That last step uses the
 * native ElfW structures and so must come after the class and byte-order checks. Each refusal
 * throws PluginError through refuse. explain_load_failure uses read_dynamic_names to list where
 * the loader looked for a missing dependency, and explain_missing_simuser reuses check_plugin_file
 * to build its message.
 */
#include "host/plugin_file_check.hpp"

#include <elf.h>
#include <link.h>

#include <bit>
#include <cerrno>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "host/plugin_library.hpp"
#include "host/simuser_hint.hpp"
#include "paths/path_text.hpp"

namespace mppt::host {

namespace {

#if defined(__x86_64__)
// The build target's e_machine, chosen at compile time; a plug-in's e_machine must equal it.
constexpr unsigned kHostMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kHostMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr unsigned kHostMachine = EM_386;
#elif defined(__arm__)
constexpr unsigned kHostMachine = EM_ARM;
#elif defined(__riscv)
constexpr unsigned kHostMachine = EM_RISCV;
#elif defined(__powerpc64__)
constexpr unsigned kHostMachine = EM_PPC64;
#elif defined(__s390x__)
constexpr unsigned kHostMachine = EM_S390;
#else
constexpr unsigned kHostMachine = EM_NONE;  // unknown: the machine is not checked
#endif
// The host's word size and byte order, taken from the build itself; a plug-in must match both as
// well as the machine.
constexpr unsigned char kHostClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr unsigned char kHostData = std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;

// Every refusal message starts with the plug-in's path, and callers of check_plugin_file see it as
// the thrown PluginError.
[[noreturn]] void refuse(const std::filesystem::path& plugin, const std::string& what) {
    throw PluginError("plug-in '" + paths::text_of_path(plugin) + "' " + what);
}

std::string host_description() { return machine_name(kHostMachine); }

// "an aarch64", "a riscv": the article as the name is spoken.
std::string with_article(const std::string& name) {
    // A leading 'x' counts as a vowel so that 'x86-64' takes 'an', and 's390x' is listed on its
    // own. Example: 'aarch64' gives 'an aarch64' and 'riscv' gives 'a riscv'.
    const bool vowel = name.find_first_of("aeioux") == 0 || name == "s390x";
    return (vowel ? "an " : "a ") + name;
}

// The file's bytes [offset, offset + size), or empty when they lie beyond its end.
std::vector<unsigned char> read_at(std::ifstream& in, std::uint64_t file_size, std::uint64_t offset,
                                   std::uint64_t size) {
    // Comparing size with file_size - offset avoids overflow in offset + size. A range past the
    // end gives an empty vector, and so does a failed read.
    if (offset > file_size || size > file_size - offset) return {};
    std::vector<unsigned char> bytes(size);
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    if (!in) return {};
    return bytes;
}

// Looks `simuser` up in the dynamic symbol table, the table the loader
// resolves names from. Only called for a file of this machine's own class
// and byte order, so the native ELF structures apply.
void check_simuser_symbol(const std::filesystem::path& plugin, std::ifstream& in, std::uint64_t file_size,
                          const ElfW(Ehdr) & header) {
    // A file whose section header entry size differs from the native one is also passed without
    // the symbol check.
    if (header.e_shnum == 0 || header.e_shentsize != sizeof(ElfW(Shdr))) return;  // stripped of sections
    const std::vector<unsigned char> table =
        read_at(in, file_size, header.e_shoff, std::uint64_t{header.e_shnum} * sizeof(ElfW(Shdr)));
    if (table.empty()) refuse(plugin, "is damaged: its section table lies beyond the end of the file");
    std::vector<ElfW(Shdr)> sections(header.e_shnum);
    // table holds exactly e_shnum native headers here, so the copy fills sections completely.
    std::memcpy(sections.data(), table.data(), table.size());
    for (const ElfW(Shdr) & dynsym : sections) {
        // Only the first SHT_DYNSYM section with native-size entries is examined: every path
        // through the loop body either returns or throws.
        if (dynsym.sh_type != SHT_DYNSYM || dynsym.sh_entsize != sizeof(ElfW(Sym))) continue;
        // sh_link is the section index of this symbol table's string table.
        if (dynsym.sh_link >= sections.size()) refuse(plugin, "is damaged: its symbol table has no name table");
        const ElfW(Shdr)& strtab = sections[dynsym.sh_link];
        std::vector<unsigned char> names = read_at(in, file_size, strtab.sh_offset, strtab.sh_size);
        names.push_back('\0');  // every name ends inside the table, even in a damaged file
        const std::vector<unsigned char> symbols = read_at(in, file_size, dynsym.sh_offset, dynsym.sh_size);
        // A size of 1 means only the appended NUL is there, so the string table could not be read.
        if (names.size() == 1 || symbols.empty()) refuse(plugin, "is damaged: its symbol table lies beyond its end");
        std::vector<std::string> exported;  // for the message when simuser is not among them
        for (std::size_t at = 0; at + sizeof(ElfW(Sym)) <= symbols.size(); at += sizeof(ElfW(Sym))) {
            ElfW(Sym) sym;
            std::memcpy(&sym, symbols.data() + at, sizeof sym);
            // Undefined symbols are ones the library imports rather than defines. An st_name past
            // the string table is skipped instead of being read.
            if (sym.st_shndx == SHN_UNDEF || sym.st_name >= names.size()) continue;
            // Hidden and internal symbols cannot be resolved from outside the library, so they do
            // not count as exports.
            if (ELF64_ST_VISIBILITY(sym.st_other) != STV_DEFAULT && ELF64_ST_VISIBILITY(sym.st_other) != STV_PROTECTED)
                continue;
            const char* name = reinterpret_cast<const char*>(names.data()) + sym.st_name;
            if (std::strcmp(name, "simuser") != 0) {
                // _init and _fini are the library's own start-up and clean-up, in every library.
                if (ELF64_ST_TYPE(sym.st_info) == STT_FUNC && *name != '\0' && std::strcmp(name, "_init") != 0 &&
                    std::strcmp(name, "_fini") != 0)
                    exported.emplace_back(name);
                continue;
            }
            const unsigned type = ELF64_ST_TYPE(sym.st_info);
            // An indirect function resolves to a function at load time, so it is accepted just
            // like a plain one.
            if (type == STT_FUNC || type == STT_GNU_IFUNC) return;
            const char* kind = type == STT_OBJECT   ? "a data object"
                               : type == STT_TLS    ? "a thread-local variable"
                               : type == STT_COMMON ? "a common data block"
                                                    : "not a function";
            refuse(plugin, std::string("exports 'simuser' as ") + kind +
                               ", not as a function; declare it extern \"C\" void simuser(double t, double delt, "
                               "double* in, double* out)");
        }
        // Reached when the table holds no simuser at all; `exported` lists the other function
        // names so the message can suggest one.
        refuse(plugin, no_simuser_reason(exported));
    }
    // Reached only when the file has no SHT_DYNSYM section with native-size entries.
    refuse(plugin, "has no dynamic symbol table; it is not a shared library that a host can load");
}

// The search paths and needed libraries the plug-in's dynamic section names.
struct DynamicNames {
    std::vector<std::string> needed;
    std::string rpath, runpath;
};

// Best effort, since the result only feeds an error message: any failure returns what was gathered
// so far, possibly nothing. It checks the magic and the class but not byte order or machine, and a
// section table that does not fit in the file gives no names.
DynamicNames read_dynamic_names(const std::filesystem::path& plugin) {
    DynamicNames names;
    std::ifstream in(plugin, std::ios::binary);
    std::error_code ec;
    const std::uint64_t file_size = std::filesystem::file_size(plugin, ec);
    if (!in || ec) return names;
    ElfW(Ehdr) header;
    const std::vector<unsigned char> head = read_at(in, file_size, 0, sizeof header);
    if (head.empty()) return names;
    std::memcpy(&header, head.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != kHostClass ||
        header.e_shentsize != sizeof(ElfW(Shdr))) {
        return names;
    }
    const std::vector<unsigned char> table =
        read_at(in, file_size, header.e_shoff, std::uint64_t{header.e_shnum} * sizeof(ElfW(Shdr)));
    std::vector<ElfW(Shdr)> sections(table.size() / sizeof(ElfW(Shdr)));
    if (!sections.empty()) std::memcpy(sections.data(), table.data(), sections.size() * sizeof(ElfW(Shdr)));
    for (const ElfW(Shdr) & dynamic : sections) {
        // A dynamic section's sh_link is the index of the string table its entries point into.
        if (dynamic.sh_type != SHT_DYNAMIC || dynamic.sh_link >= sections.size()) continue;
        std::vector<unsigned char> strings =
            read_at(in, file_size, sections[dynamic.sh_link].sh_offset, sections[dynamic.sh_link].sh_size);
        // The appended NUL bounds the last string even when the table is cut short.
        strings.push_back('\0');
        const std::vector<unsigned char> entries = read_at(in, file_size, dynamic.sh_offset, dynamic.sh_size);
        for (std::size_t at = 0; at + sizeof(ElfW(Dyn)) <= entries.size(); at += sizeof(ElfW(Dyn))) {
            ElfW(Dyn) entry;
            std::memcpy(&entry, entries.data() + at, sizeof entry);
            // DT_NULL ends the dynamic array, so entries after it are not read.
            if (entry.d_tag == DT_NULL) break;
            if (entry.d_tag != DT_NEEDED && entry.d_tag != DT_RPATH && entry.d_tag != DT_RUNPATH) continue;
            // For these three tags d_val is an offset into the string table; an offset past it is
            // skipped.
            if (entry.d_un.d_val >= strings.size()) continue;
            const std::string text(reinterpret_cast<const char*>(strings.data()) + entry.d_un.d_val);
            if (entry.d_tag == DT_NEEDED) names.needed.push_back(text);
            // If a tag repeats, the last RPATH or RUNPATH wins, while every NEEDED entry is kept.
            if (entry.d_tag == DT_RPATH) names.rpath = text;
            if (entry.d_tag == DT_RUNPATH) names.runpath = text;
        }
    }
    return names;
}

// A search path with $ORIGIN (or ${ORIGIN}) replaced by `origin`.
std::string expand_origin(std::string path, const std::string& origin) {
    // "${ORIGIN}" is replaced before "$ORIGIN", and each search resumes after the inserted text,
    // so an origin that itself contains the token is not expanded again. Example: "$ORIGIN/lib"
    // with origin "/opt/p" gives "/opt/p/lib".
    for (const std::string token : {"${ORIGIN}", "$ORIGIN"}) {
        for (std::size_t at = path.find(token); at != std::string::npos; at = path.find(token, at + origin.size())) {
            path.replace(at, token.size(), origin);
        }
    }
    return path;
}

// "'a' (from $ORIGIN/lib), 'b'": the folders of a colon-separated path list.
std::string folders_of(const std::string& list, const std::string& origin) {
    std::string out;
    std::size_t start = 0;
    // Using <= lets the item after the last colon be read, and empty items from "::" or a trailing
    // colon are skipped. Example: "a::$ORIGIN/b" with origin "/x" gives "'a', '/x/b' ($ORIGIN/b)".
    while (start <= list.size()) {
        const std::size_t colon = std::min(list.find(':', start), list.size());
        const std::string item = list.substr(start, colon - start);
        start = colon + 1;
        if (item.empty()) continue;
        const std::string expanded = expand_origin(item, origin);
        out += (out.empty() ? "" : ", ") + ("'" + expanded + "'");
        if (expanded != item) out += " (" + item + ")";
    }
    return out;
}

}  // namespace

std::string explain_load_failure(const std::filesystem::path& plugin, const std::string& loader_message) {
    const std::string cannot_open = ": cannot open shared object file";
    // The missing library's name is the loader's text before this phrase. Example: "libdep.so:
    // cannot open shared object file: No such file or directory" gives "libdep.so".
    const std::size_t at = loader_message.find(cannot_open);
    const std::string missing = at == std::string::npos ? std::string() : loader_message.substr(0, at);
    std::error_code ec;
    const std::filesystem::path opened = std::filesystem::absolute(plugin, ec);
    // The loader's text is passed on unchanged when no name is found, when the name holds a slash
    // (a path, not a search), or when the missing file is the plug-in itself.
    if (missing.empty() || missing.find('/') != std::string::npos || opened == paths::path_of_text(missing)) {
        return "cannot load plug-in '" + paths::text_of_path(plugin) + "': " + loader_message +
               "; give a shared library built for this platform";
    }
    const DynamicNames names = read_dynamic_names(plugin);
    bool direct = false;
    // True when the missing library is one of the plug-in's own DT_NEEDED entries; otherwise one
    // of its dependencies needs it.
    for (const std::string& n : names.needed) direct = direct || n == missing;
    // The loader takes $ORIGIN from the path the library was opened by and
    // does not follow a symbolic link for it.
    const std::string origin = paths::text_of_path(opened.parent_path());
    std::string where;
    // The loader searches RPATH, before LD_LIBRARY_PATH, only when there is no RUNPATH, and
    // searches RUNPATH after it; the message lists the folders in that same order.
    if (!names.rpath.empty() && names.runpath.empty()) {
        where += "its RPATH " + folders_of(names.rpath, origin) + "; ";
    }
    const char* library_path = std::getenv("LD_LIBRARY_PATH");
    where += library_path != nullptr && *library_path != '\0'
                 ? "LD_LIBRARY_PATH " + folders_of(library_path, origin) + "; "
                 : std::string("LD_LIBRARY_PATH (not set); ");
    if (!names.runpath.empty()) where += "its RUNPATH " + folders_of(names.runpath, origin) + "; ";
    where += "the system's folders (/etc/ld.so.cache, /lib, /usr/lib)";
    std::string message = "plug-in '" + paths::text_of_path(plugin) +
                          "' cannot be loaded: " + (direct ? "it needs " : "a library it loads needs ") + missing +
                          ", which the loader did not find; it looked in " + where;
    const bool link = std::filesystem::is_symlink(plugin, ec);
    const std::filesystem::path real = std::filesystem::canonical(plugin, ec);
    // The note about $ORIGIN is added only when the plug-in path is a symbolic link that canonical
    // could resolve and RPATH or RUNPATH uses ORIGIN.
    if (link && !ec && (names.runpath + names.rpath).find("ORIGIN") != std::string::npos) {
        message += ". $ORIGIN is the folder of '" + paths::text_of_path(plugin) +
                   "', a symbolic link: the loader does not "
                   "follow it to '" +
                   paths::text_of_path(real) + "'";
        // When the missing library sits beside the link's target, the message suggests opening the
        // target's path instead of the link.
        if (std::filesystem::exists(real.parent_path() / paths::path_of_text(missing), ec)) {
            message += ", where " + missing + " is; give that path instead of the link";
        }
    }
    return message + ". Put " + missing +
           " in one of those folders or add its folder to LD_LIBRARY_PATH; the "
           "plug-in itself is fine";
}

// Returns string literals, so the pointer stays valid. EM_NONE, which kHostMachine takes on an
// unknown build target, reads as "unknown".
const char* machine_name(unsigned e_machine) {
    switch (e_machine) {
        case EM_X86_64:
            return "x86-64";
        case EM_386:
            return "i386";
        case EM_AARCH64:
            return "aarch64";
        case EM_ARM:
            return "arm";
        case EM_RISCV:
            return "riscv";
        case EM_PPC64:
            return "ppc64";
        case EM_PPC:
            return "ppc";
        case EM_S390:
            return "s390x";
        case EM_MIPS:
            return "mips";
        case EM_SPARCV9:
            return "sparc64";
        case EM_NONE:
            return "unknown";
        default:
            return "other";
    }
}

void check_plugin_file(const std::filesystem::path& plugin) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(plugin, ec);
    // status with an error_code does not throw, so a path that cannot be looked up is reported as
    // not existing.
    if (!std::filesystem::exists(status)) {
        refuse(plugin, "does not exist; give the path of a built plug-in library");
    }
    if (std::filesystem::is_directory(status))
        refuse(plugin, "is a directory; give the path of the library file itself");
    if (!std::filesystem::is_regular_file(status)) {
        refuse(plugin, "is not a regular file (a device, a FIFO or a socket); give the path of the library file");
    }
    std::ifstream in(plugin, std::ios::binary);
    if (!in) refuse(plugin, "cannot be read: " + std::string(std::strerror(errno)) + "; check its permissions");
    const std::uint64_t file_size = std::filesystem::file_size(plugin, ec);
    // Four bytes past the identification are enough to read e_type and e_machine before the word
    // size is known.
    unsigned char ident[EI_NIDENT + 4] = {};
    in.read(reinterpret_cast<char*>(ident), sizeof ident);
    const std::size_t got = static_cast<std::size_t>(in.gcount());
    // Clears the end-of-file state a short file leaves, so that read_at can seek and read later.
    in.clear();
    // The MZ check comes before the ELF check so that a Windows file gets its own message.
    if (got >= 2 && ident[0] == 'M' && ident[1] == 'Z') {
        refuse(plugin,
               "is a Windows DLL or program; this bench runs " + host_description() + " Linux shared libraries (.so)");
    }
    if (got < sizeof ident || std::memcmp(ident, ELFMAG, SELFMAG) != 0) {
        refuse(plugin, "is not a shared library (it does not start with an ELF header); give the built .so file");
    }
    const unsigned char elf_class = ident[EI_CLASS], data = ident[EI_DATA];
    // e_type and e_machine follow the identification in both word sizes.
    auto half = [&](std::size_t at) {
        // The byte order comes from EI_DATA. Example: little-endian bytes 0x3e 0x00 give 62,
        // EM_X86_64.
        return data == ELFDATA2MSB ? unsigned(ident[at]) << 8 | ident[at + 1]
                                   : unsigned(ident[at + 1]) << 8 | ident[at];
    };
    const unsigned type = half(EI_NIDENT), machine = half(EI_NIDENT + 2);
    const std::string bits = elf_class == ELFCLASS64 ? "64-bit " : elf_class == ELFCLASS32 ? "32-bit " : "";
    // The whole comparison is skipped on an unknown build target.
    if (kHostMachine != EM_NONE && (machine != kHostMachine || elf_class != kHostClass || data != kHostData)) {
        // The word size is named only when it explains the mismatch: the same machine, or i386 on
        // an x86-64 host. Example: an i386 library on an x86-64 host reads "is a 32-bit i386
        // library; this bench runs x86-64 plug-ins".
        const bool same_family = (machine == EM_386 && kHostMachine == EM_X86_64) || machine == kHostMachine;
        std::string what = machine_name(machine);
        // A machine with no name in machine_name is reported by its number.
        if (what == "other") what = "machine " + std::to_string(machine);
        refuse(plugin, "is " + with_article((same_family ? bits : "") + what) + " library; this bench runs " +
                           host_description() + " plug-ins: build it for this machine");
    }
    // The type is checked after the machine, so a file built for another architecture gets the
    // architecture message first.
    if (type == ET_REL) refuse(plugin, "is an object file, not a shared library; link it with -shared");
    if (type == ET_EXEC) refuse(plugin, "is a program, not a shared library; link it with -shared");
    if (type != ET_DYN) refuse(plugin, "is not a shared library (ELF type " + std::to_string(type) + ")");

    ElfW(Ehdr) header;
    // The full native header is read only now, once its class and byte order are known to be the
    // host's, so its fields can be used as they stand.
    const std::vector<unsigned char> bytes = read_at(in, file_size, 0, sizeof header);
    if (bytes.empty()) refuse(plugin, "is damaged: it ends inside its ELF header");
    std::memcpy(&header, bytes.data(), sizeof header);
    check_simuser_symbol(plugin, in, file_size, header);
}

std::string explain_missing_simuser(const std::filesystem::path& plugin) {
    // Runs the whole file check and returns its refusal as the message. If the file passes, the
    // general reason is built with an empty export list.
    try {
        check_plugin_file(plugin);
    } catch (const PluginError& e) {
        return e.what();
    }
    return "plug-in '" + paths::text_of_path(plugin) + "' " + no_simuser_reason({});
}

}  // namespace mppt::host
