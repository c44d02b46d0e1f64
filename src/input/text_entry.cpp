/*
 * Enters UTF-8 text through the given devices, one decoded character at a time, or tries the
 * clipboard first and types only when the paste reports false.
 */
#include "input/text_entry.h"

#include "core/utf8.h"

namespace tav {

void type_text(const InputDevices& devices, std::string_view text, std::uint64_t delay_ms) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        // utf8_next moves pos forward, which is what ends the loop; bytes that do not decode are
        // typed as U+FFFD.
        const auto cp = utf8_next(text, pos);
        const auto records = unicode_char_tap_records(cp ? *cp : U'\uFFFD');
        devices.sink.send(records);
        devices.sink.sleep_ms(delay_ms);
    }
}

void type_or_paste_text(const InputDevices& devices, std::string_view text, std::uint64_t delay_ms,
                        bool paste) {
    if (paste && paste_text_via_clipboard(devices, text)) return;
    type_text(devices, text, delay_ms);
}

void type_or_paste_text(std::string_view text, std::uint64_t delay_ms, bool paste) {
    type_or_paste_text(system_input_devices(), text, delay_ms, paste);
}

#ifndef _WIN32

bool paste_text_via_clipboard(const InputDevices&, std::string_view, const std::atomic<bool>*) {
    return false;
}

#endif

}  // namespace tav
