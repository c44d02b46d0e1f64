/*
 * Turns the schedule view's fields into the JSON object that is stored for a macro, or into a
 * notice for the user. A daily time is parsed strictly and written back with two digits for hours
 * and minutes, while mode "off" drops every other field. Nothing here touches the engine or the
 * screen.
 */
#include "ui/views/schedule_form.h"

namespace tav::ui {

namespace {

// One or two ASCII digits at `pos`, up to `max`; moves `pos` past them.
std::optional<int> small_number(std::string_view text, std::size_t& pos, int max) {
    int value = 0;
    std::size_t digits = 0;
    // Stops after two digits, so value is at most 99 and cannot overflow. In "123:00" it reads 12
    // and leaves pos on the 3, where the caller's test for ":" fails.
    while (pos < text.size() && digits < 2 && text[pos] >= '0' && text[pos] <= '9') {
        value = value * 10 + (text[pos] - '0');
        ++pos;
        ++digits;
    }
    if (digits == 0 || value > max) return std::nullopt;
    return value;
}

// Needs v in 0 to 99, which the limits 23 and 59 ensure: 7 gives '0' and '7'.
std::string two_digits(int v) {
    return std::string{static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
}

}  // namespace

std::optional<std::string> normalize_schedule_time(std::string_view text) {
    std::size_t pos = 0;
    const std::optional<int> hours = small_number(text, pos, 23);
    if (!hours || pos >= text.size() || text[pos] != ':') return std::nullopt;
    ++pos;
    const std::optional<int> minutes = small_number(text, pos, 59);
    // Requiring pos to be at the end rejects trailing text such as "9:30 " or "9:305".
    if (!minutes || pos != text.size()) return std::nullopt;
    return two_digits(*hours) + ":" + two_digits(*minutes);
}

std::expected<Json, std::string> schedule_to_save(const view_kind::Schedule& view) {
    std::string time = view.time;
    if (view.mode == "daily") {
        std::optional<std::string> normal = normalize_schedule_time(time);
        if (!normal) return std::unexpected(std::string("실행 시각을 09:00과 같은 형식으로 입력하세요."));
        time = std::move(*normal);
    }
    Json object = Json::object();
    object["mode"] = view.mode;
    if (view.mode == "off") return object;
    object["time"] = time;
    object["every_min"] = json_int(view.every_min);
    object["last"] = "";
    return object;
}

}  // namespace tav::ui
