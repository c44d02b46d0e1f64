#pragma once
// The six settings pages' rows: their fixed tables and the item drawer of each page,
// and the engine jobs their rows queue. Main thread, inside the frame; the jobs run at
// the start of the next frame under the engine lock.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "ui/main_app/main_app.h"

namespace tav::ui {

struct HotkeyRow {
    std::string_view key;
    std::string_view label;
};

struct NumberRow {
    std::string_view key;
    std::string_view label;
    std::string_view hint;
    std::string_view unit;
    std::int64_t min = 0;
    std::int64_t max = 0;
};

inline constexpr std::array<HotkeyRow, 7> kHotkeyRows = {{
    {"run_key", "매크로 실행 / 중지"},
    {"run_key2", "실행 보조 키"},
    {"turbo_key", "연타 켜기 / 끄기"},
    {"pause_key", "일시정지 / 재개"},
    {"toggle_key", "비상 정지 (모두 멈춤)"},
    {"record_key", "기록 시작/종료"},
    {"capture_key", "좌표·색 캡처"},
}};

inline constexpr std::array<NumberRow, 6> kRunRows = {{
    {"interval_ms", "동작 사이 간격", "창 전환이 많으면 500~1200", "ms", 0, 60000},
    {"key_hold_ms", "키를 누르고 있는 시간", "게임·원격화면에서 안 먹으면 50~120", "ms", 0, 10000},
    {"click_hold_ms", "마우스를 누르고 있는 시간", "클릭이 안 먹으면 50~120", "ms", 0, 10000},
    {"type_delay_ms", "글자 사이 간격", "글자가 빠지면 20~40", "ms", 0, 10000},
    {"start_delay", "실행 버튼 카운트다운", "0 이면 즉시", "초", 0, 3600},
    {"font_size", "글자 크기", "다시 시작하면 적용", "pt", 8, 24},
}};

// What one grid cell is handed.
struct PageCell {
    MainApp& app;
    std::size_t index = 0;
    float width = 0;  // the column's width in pixels
    std::optional<std::size_t> selected_macro;
};

void draw_hotkeys_page(const PageCell& cell);
void draw_run_page(const PageCell& cell);
void draw_turbo_page(const PageCell& cell);
void draw_other_page(const PageCell& cell);
void draw_file_page_row(const PageCell& cell);
void draw_tools_page(const PageCell& cell);

// --- Jobs.

// Starts the engine's manual update check; its outcome reaches the user from the engine.
UiJob check_update_now_job();
// Writes or deletes the start-with-Windows entry; the failure text for the user.
UiJob set_autostart_job(std::shared_ptr<AppPlatform> platform, bool enabled);
// Flips the dry-run switch of the engine's runs and says so in a toast.
UiJob toggle_dry_run_job();
// Undoes the last edit; the refusal when there is nothing to undo.
UiJob run_undo_job();

// The texts of the start-with-Windows failure, with the system's error.
[[nodiscard]] std::string autostart_failure_text(std::string_view system_error);

}  // namespace tav::ui
