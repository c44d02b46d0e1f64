/*
 * Builds the set of fonts the program draws text with: a map from font name to file bytes, and for
 * each family the order in which names are tried. It starts from the toolkit's defaults, reads
 * each system font through the reader it is given, and places the names with two helpers that keep
 * a list free of duplicates. A file that cannot be read leaves the lists as they were, so the
 * built-in font remains as a fallback.
 */
#include "fonts/font_files.h"

#include <algorithm>
#include <fstream>

#include "core/env.h"
#include "core/path.h"

namespace tav::ui {

namespace {

// A name already in the list moves to the front instead of appearing twice. The name must not
// refer to an element of this list, since the erase would change it before the insert.
void push_front_unique(std::vector<std::string>& list, const std::string& name) {
    std::erase(list, name);
    list.insert(list.begin(), name);
}

void push_back_unique(std::vector<std::string>& list, const std::string& name) {
    std::erase(list, name);
    list.push_back(name);
}

struct FontRow {
    const char* name;
    const char* file;
    std::vector<FontFamily> families;
};

}  // namespace

FontDefinitions FontDefinitions::toolkit_defaults() {
    FontDefinitions d;
    d.fonts[std::string(builtin_font_name)] = FontData{};
    d.families[FontFamily::Proportional] = {std::string(builtin_font_name)};
    d.families[FontFamily::Monospace] = {std::string(builtin_font_name)};
    return d;
}

// Equal sizes plus every name found on the other side mean equal key sets. Shared bytes are
// settled by pointer alone; only distinct buffers are compared in full, and a null buffer equals
// only another null.
bool FontDefinitions::same_as(const FontDefinitions& other) const {
    if (families != other.families || fonts.size() != other.fonts.size()) return false;
    for (const auto& [name, data] : fonts) {
        const auto it = other.fonts.find(name);
        if (it == other.fonts.end() || it->second.face != data.face) return false;
        const auto& a = data.bytes;
        const auto& b = it->second.bytes;
        if (a == b) continue;
        if (!a || !b || *a != *b) return false;
    }
    return true;
}

std::optional<std::vector<unsigned char>> read_font_file(const std::filesystem::path& path) {
    // Opening at the end makes the first tellg give the file size. An empty file yields an empty
    // vector, not none, while a read that comes up short yields none.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return std::nullopt;
    const std::streamoff size = in.tellg();
    if (size < 0) return std::nullopt;
    std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return std::nullopt;
    return bytes;
}

std::filesystem::path windows_fonts_folder() {
    const auto windir = env_utf8("WINDIR");
    return path_from_utf8(windir ? *windir : std::string("C:/Windows")) / "Fonts";
}

FontDefinitions theme_font_definitions(const std::filesystem::path& fonts_folder,
                                       const FontFileReader& read) {
    FontDefinitions defs = FontDefinitions::toolkit_defaults();
    defs.families[FontFamily::Bold] = {};

    // Row order decides the result. With all three files, Monospace goes from proggy-clean to
    // proggy-clean, malgun and then to consolas, proggy-clean, malgun.
    const FontRow rows[] = {
        {"malgun-bold", "malgunbd.ttf", {FontFamily::Bold}},
        {"malgun", "malgun.ttf", {FontFamily::Proportional, FontFamily::Monospace, FontFamily::Bold}},
        {"consolas", "consola.ttf", {FontFamily::Monospace}},
    };
    for (const FontRow& row : rows) {
        auto bytes = read(fonts_folder / row.file);
        if (!bytes) continue;
        const std::string name = row.name;
        defs.fonts[name] = FontData{std::make_shared<const std::vector<unsigned char>>(std::move(*bytes)), 0};
        for (FontFamily family : row.families) {
            auto& list = defs.families[family];
            // The Korean font leads the proportional family and backs up the others.
            if (name == "malgun" && family != FontFamily::Proportional) {
                push_back_unique(list, name);
            } else {
                push_front_unique(list, name);
            }
        }
    }

    // Bold takes over the proportional names it lacks, so it is not empty even when no file was
    // read: it then holds just proggy-clean.
    auto& bold = defs.families[FontFamily::Bold];
    for (const std::string& name : defs.families[FontFamily::Proportional]) {
        if (std::find(bold.begin(), bold.end(), name) == bold.end()) bold.push_back(name);
    }

    // Added after Bold is filled; earlier, proggy-clean would land behind the symbol font there.
    if (auto bytes = read(fonts_folder / "seguisym.ttf")) {
        const std::string name = "segoe-ui-symbol";
        defs.fonts[name] = FontData{std::make_shared<const std::vector<unsigned char>>(std::move(*bytes)), 0};
        for (auto& [family, list] : defs.families) push_back_unique(list, name);
    }
    return defs;
}

}  // namespace tav::ui
