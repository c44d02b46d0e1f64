#pragma once
// The system font files behind the program's text: which files feed which family in
// which order, shared by the window theme's atlas and the overlay's own text. Any
// thread; the files are read when asked for.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tav::ui {

// The three families after install_theme; Bold is the named family "굵게".
enum class FontFamily { Proportional, Monospace, Bold };

inline constexpr std::string_view bold_family_name = "굵게";
// The toolkit's own font (its default proportional and monospace list).
inline constexpr std::string_view builtin_font_name = "proggy-clean";

using FontBytes = std::shared_ptr<const std::vector<unsigned char>>;

struct FontData {
    FontBytes bytes;  // empty for the toolkit's built-in font
    int face = 0;
};

struct FontDefinitions {
    std::map<std::string, FontData> fonts;
    std::map<FontFamily, std::vector<std::string>> families;  // lookup order per family

    // The toolkit's defaults: its built-in font in the proportional and monospace families.
    static FontDefinitions toolkit_defaults();
    // Same names in the same order with the same bytes.
    [[nodiscard]] bool same_as(const FontDefinitions& other) const;
};

using FontFileReader = std::function<std::optional<std::vector<unsigned char>>(const std::filesystem::path&)>;

// The whole file, or none when it cannot be read.
std::optional<std::vector<unsigned char>> read_font_file(const std::filesystem::path& path);

// WINDIR (or "C:/Windows" when unset) followed by "Fonts".
std::filesystem::path windows_fonts_folder();

// The theme's definitions from the system fonts in `fonts_folder`: "malgun-bold",
// "malgun" and "consolas" in front of or behind the toolkit's fonts, "segoe-ui-symbol"
// last everywhere. Files that cannot be read are skipped without a word.
FontDefinitions theme_font_definitions(const std::filesystem::path& fonts_folder,
                                       const FontFileReader& read = read_font_file);

}  // namespace tav::ui
