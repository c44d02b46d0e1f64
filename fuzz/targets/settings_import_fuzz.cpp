// The snippets file read at start and the settings import file: any text
// gives their content or the message the user sees, printable.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/files_internal.h"
#include "engine/start.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tav;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto snippets = parse_snippets_file(text)) {
        // The start writes them back in this form; it must read again.
        fuzz::expect(parse_snippets_file(snippets_file_text(*snippets)).has_value(), "snippets read back");
    }
    auto import = parse_settings_import(text, "설정.json");
    if (!import) {
        fuzz::check_printable(import.error());
    } else {
        fuzz::expect(import->settings.is_object() && !import->settings.empty(), "settings are an object");
    }
    return 0;
}
