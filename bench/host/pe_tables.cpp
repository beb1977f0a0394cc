/*
 * Reads a PE image's whole file into memory and takes out its machine, its DLL flag and the names
 * in its import and export tables, without loading it. read_pe_tables checks the MZ and PE
 * signatures and reads the file header, then fills Image::sections from the section table.
 * Image::offset_of can turn an RVA into a file offset only once those sections are read, so
 * import_names and export_names must run after them. Every read goes through Image::has, and a
 * read past the end yields 0 or an empty string instead of stopping, so a damaged table gives
 * fewer names rather than an error.
 */
#include "host/pe_tables.hpp"

#include <cstdint>
#include <fstream>
#include <iterator>

namespace mppt::host {

namespace {

constexpr std::size_t kNewHeaderOffset = 0x3c;  // e_lfanew in the MS-DOS header
constexpr std::size_t kFileHeaderSize = 20;     // IMAGE_FILE_HEADER, after "PE\0\0"
constexpr unsigned kImageFileDll = 0x2000;
constexpr unsigned kMagicPe32 = 0x10b;
constexpr unsigned kMagicPe32Plus = 0x20b;
constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::size_t kImportDescriptorSize = 20;
constexpr std::size_t kExportDirectory = 0;
constexpr std::size_t kImportDirectory = 1;
constexpr std::size_t kMostNames = 100000;  // a damaged table does not make the reader run for long

struct Section {
    std::uint32_t address = 0;  // VirtualAddress
    std::uint32_t size = 0;     // the larger of VirtualSize and SizeOfRawData
    std::uint32_t file_offset = 0;
    std::uint32_t file_size = 0;
};

class Image {
public:
    explicit Image(std::string bytes) : bytes_(std::move(bytes)) {}

    // True when n bytes starting at `at` lie inside the file. It checks at <= size first and then
    // n <= size - at, so at + n is never computed and cannot overflow. Example: size 100, at 98, n
    // 4 gives 4 <= 2, false.
    bool has(std::uint64_t at, std::uint64_t n) const { return at <= bytes_.size() && n <= bytes_.size() - at; }
    // Little-endian 16-bit read that gives 0 when either byte is outside the file, so the "MZ"
    // check fails on a file shorter than two bytes.
    unsigned half(std::uint64_t at) const {
        return has(at, 2) ? unsigned(byte(at)) | unsigned(byte(at + 1)) << 8 : 0;
    }
    // Little-endian 32-bit read that gives 0 out of range; a 0 RVA or count read here makes the
    // callers skip that table.
    std::uint32_t word(std::uint64_t at) const {
        if (!has(at, 4)) return 0;
        return std::uint32_t(byte(at)) | std::uint32_t(byte(at + 1)) << 8 | std::uint32_t(byte(at + 2)) << 16 |
               std::uint32_t(byte(at + 3)) << 24;
    }
    // The file offset of an address in the loaded image, nullopt when no
    // section's bytes in the file hold it.
    std::optional<std::uint64_t> offset_of(std::uint32_t rva) const {
        for (const Section& s : sections) {
            // An RVA maps only when it lies within the section's raw bytes in the file, so the
            // part that exists only in memory maps to nothing. The first section in table order
            // that matches wins. Example: address 0x1000, size 0x2000, file_size 0x800: RVA 0x1900
            // is past file_size and gives nullopt.
            if (rva >= s.address && rva - s.address < s.size && rva - s.address < s.file_size) {
                return std::uint64_t{s.file_offset} + (rva - s.address);
            }
        }
        return std::nullopt;
    }
    std::string text_at(std::uint32_t rva) const {
        const std::optional<std::uint64_t> at = offset_of(rva);
        // A name with no NUL before the end of the file is taken up to that end; an unmapped RVA
        // gives an empty string.
        if (!at || *at >= bytes_.size()) return {};
        const std::size_t end = bytes_.find('\0', *at);
        return bytes_.substr(*at, (end == std::string::npos ? bytes_.size() : end) - *at);
    }

    std::vector<Section> sections;

private:
    unsigned char byte(std::uint64_t at) const { return static_cast<unsigned char>(bytes_[at]); }
    std::string bytes_;
};

std::vector<std::string> import_names(const Image& image, std::uint32_t table_rva) {
    std::vector<std::string> names;
    const std::optional<std::uint64_t> table = image.offset_of(table_rva);
    if (!table) return names;
    // Steps through 20-byte import descriptors and stops at the terminator, at the end of the file
    // or after kMostNames names.
    for (std::uint64_t at = *table; image.has(at, kImportDescriptorSize) && names.size() < kMostNames;
         at += kImportDescriptorSize) {
        // Offset 12 of a descriptor holds the RVA of the DLL's name.
        const std::uint32_t name_rva = image.word(at + 12);
        if (name_rva == 0) break;  // the all-zero descriptor that ends the table
        std::string name = image.text_at(name_rva);
        // A name that does not map or is empty is skipped, not treated as an error.
        if (!name.empty()) names.push_back(std::move(name));
    }
    return names;
}

std::vector<std::string> export_names(const Image& image, std::uint32_t directory_rva) {
    std::vector<std::string> names;
    const std::optional<std::uint64_t> directory = image.offset_of(directory_rva);
    // 40 bytes is the export directory's size; NumberOfNames lies at offset 24 and AddressOfNames
    // at offset 32.
    if (!directory || !image.has(*directory, 40)) return names;
    const std::uint32_t count = image.word(*directory + 24);  // NumberOfNames
    const std::optional<std::uint64_t> list = image.offset_of(image.word(*directory + 32));  // AddressOfNames
    if (!list) return names;
    // The name pointer array holds 4-byte RVAs. The loop stops at NumberOfNames, at the cap or at
    // the file's end, whichever comes first.
    for (std::uint32_t k = 0; k < count && k < kMostNames && image.has(*list + 4ull * k, 4); ++k) {
        std::string name = image.text_at(image.word(*list + 4ull * k));
        if (!name.empty()) names.push_back(std::move(name));
    }
    return names;
}

}  // namespace

std::optional<PeTables> read_pe_tables(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    // The whole file is read here, and every later read indexes this copy.
    Image image{std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())};
    if (image.half(0) != 0x5a4d) return std::nullopt;  // "MZ"
    // On a file too short to hold e_lfanew this is 0, which points back at "MZ" and so fails the
    // PE check that follows.
    const std::uint64_t pe = image.word(kNewHeaderOffset);
    if (image.word(pe) != 0x00004550) return std::nullopt;  // "PE\0\0"
    const std::uint64_t file_header = pe + 4;
    if (!image.has(file_header, kFileHeaderSize)) return std::nullopt;
    PeTables tables;
    tables.machine = image.half(file_header);
    const unsigned section_count = image.half(file_header + 2);
    const unsigned optional_size = image.half(file_header + 16);
    // Characteristics sits at offset 18 of the file header.
    tables.is_dll = (image.half(file_header + 18) & kImageFileDll) != 0;

    const std::uint64_t optional = file_header + kFileHeaderSize;
    const unsigned magic = image.half(optional);
    // The data directories follow the fields whose size the format fixes.
    const std::uint64_t directories = optional + (magic == kMagicPe32Plus ? 112 : magic == kMagicPe32 ? 96 : 0);
    const std::uint32_t directory_count = image.word(directories - 4);  // NumberOfRvaAndSizes
    // An unknown magic, or an optional header that runs past the file, still returns the machine
    // and the DLL flag, with empty name lists, not nullopt.
    if ((magic != kMagicPe32 && magic != kMagicPe32Plus) || !image.has(optional, optional_size)) return tables;

    // The section table starts where the file header's SizeOfOptionalHeader ends, not at a fixed
    // offset.
    const std::uint64_t section_table = optional + optional_size;
    for (unsigned k = 0; k < section_count && image.has(section_table + kSectionHeaderSize * k, kSectionHeaderSize);
         ++k) {
        const std::uint64_t at = section_table + kSectionHeaderSize * k;
        Section s;
        const std::uint32_t virtual_size = image.word(at + 8);
        s.address = image.word(at + 12);
        s.file_size = image.word(at + 16);
        s.file_offset = image.word(at + 20);
        s.size = virtual_size > s.file_size ? virtual_size : s.file_size;
        image.sections.push_back(s);
    }
    const auto directory_rva = [&](std::size_t index) -> std::uint32_t {
        // Each directory entry is 8 bytes, an RVA then a size. An index at or past
        // NumberOfRvaAndSizes counts as absent and gives 0.
        if (index >= directory_count || !image.has(directories + 8 * index, 8)) return 0;
        return image.word(directories + 8 * index);
    };
    // An RVA of 0 means the image has no such table, so the list stays empty.
    if (const std::uint32_t rva = directory_rva(kImportDirectory); rva != 0) tables.imports = import_names(image, rva);
    if (const std::uint32_t rva = directory_rva(kExportDirectory); rva != 0) tables.exports = export_names(image, rva);
    return tables;
}

}  // namespace mppt::host
