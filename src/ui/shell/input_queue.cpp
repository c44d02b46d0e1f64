#include "ui/shell/input_queue.h"

#include <bitset>

#include "ui/shell/key_codes.h"

namespace tav::ui {

namespace keys {
void install_key_map(ImGuiIO& io) {
    io.KeyMap[ImGuiKey_Tab] = tab;
    io.KeyMap[ImGuiKey_LeftArrow] = left;
    io.KeyMap[ImGuiKey_RightArrow] = right;
    io.KeyMap[ImGuiKey_UpArrow] = up;
    io.KeyMap[ImGuiKey_DownArrow] = down;
    io.KeyMap[ImGuiKey_PageUp] = page_up;
    io.KeyMap[ImGuiKey_PageDown] = page_down;
    io.KeyMap[ImGuiKey_Home] = home;
    io.KeyMap[ImGuiKey_End] = end;
    io.KeyMap[ImGuiKey_Insert] = insert;
    io.KeyMap[ImGuiKey_Delete] = del;
    io.KeyMap[ImGuiKey_Backspace] = backspace;
    io.KeyMap[ImGuiKey_Space] = space;
    io.KeyMap[ImGuiKey_Enter] = enter;
    io.KeyMap[ImGuiKey_Escape] = escape;
    io.KeyMap[ImGuiKey_KeyPadEnter] = enter;
    io.KeyMap[ImGuiKey_A] = 'A';
    io.KeyMap[ImGuiKey_C] = 'C';
    io.KeyMap[ImGuiKey_V] = 'V';
    io.KeyMap[ImGuiKey_X] = 'X';
    io.KeyMap[ImGuiKey_Y] = 'Y';
    io.KeyMap[ImGuiKey_Z] = 'Z';
}
}  // namespace keys

std::size_t InputQueue::apply_frame(ImGuiIO& io) {
    std::bitset<5> buttons_changed;
    std::bitset<512> keys_changed;
    bool moved = false;
    bool wheeled = false;
    bool typed = false;
    std::optional<input_event::ClickModifiers> click_modifiers;
    std::size_t applied = 0;

    while (!events_.empty()) {
        const InputEvent& e = events_.front();
        bool defer = false;
        if (const auto* m = std::get_if<input_event::PointerMoved>(&e)) {
            // The window sends a move with every button message; one to where the pointer
            // already is changes nothing, and waiting a frame for it would make a click
            // take four frames instead of two.
            const bool stays = m->x == pointer_.x && m->y == pointer_.y;
            defer = !stays && (buttons_changed.any() || wheeled);
            if (!defer && !stays) {
                pointer_ = ImVec2(m->x, m->y);
                moved = true;
            }
        } else if (std::holds_alternative<input_event::PointerLeft>(e)) {
            defer = buttons_changed.any() || wheeled;
            if (!defer) {
                pointer_ = ImVec2(-FLT_MAX, -FLT_MAX);
                moved = true;
            }
        } else if (const auto* b = std::get_if<input_event::Button>(&e)) {
            const bool valid = b->button >= 0 && b->button < 5;
            // The press waits a frame after a move, so hover reaches the item first.
            defer = valid && (buttons_changed[static_cast<std::size_t>(b->button)] || moved || wheeled);
            if (!defer && valid) {
                buttons_[b->button] = b->down;
                buttons_changed.set(static_cast<std::size_t>(b->button));
                if (b->modifiers) click_modifiers = b->modifiers;
                if (b->down && b->clicks > 0) {
                    // The toolkit counts a press as repeated when its own clock says the
                    // last one was recent; these make its check give the system's count.
                    constexpr double far = 1e6;  // seconds: beyond any frame's step
                    io.MouseClickedTime[b->button] = ImGui::GetTime() + (b->clicks > 1 ? far : -far);
                    io.MouseClickedPos[b->button] = pointer_;
                    io.MouseClickedLastCount[b->button] = static_cast<ImU16>(b->clicks - 1);
                }
            }
        } else if (const auto* w = std::get_if<input_event::Wheel>(&e)) {
            defer = buttons_changed.any();
            if (!defer) {
                io.MouseWheel += w->dy;
                io.MouseWheelH += w->dx;
                wheeled = true;
            }
        } else if (const auto* k = std::get_if<input_event::Key>(&e)) {
            const bool valid = k->key > 0 && k->key < 512;
            defer = valid && (keys_changed[static_cast<std::size_t>(k->key)] || typed);
            if (!defer && valid) {
                keys_[k->key] = k->down;
                keys_changed.set(static_cast<std::size_t>(k->key));
                // Left and right modifiers count as the same key change for ordering.
                if (k->key == keys::left_shift || k->key == keys::right_shift) keys_changed.set(keys::shift);
                if (k->key == keys::left_control || k->key == keys::right_control)
                    keys_changed.set(keys::control);
                if (k->key == keys::left_alt || k->key == keys::right_alt) keys_changed.set(keys::alt);
            }
        } else if (const auto* t = std::get_if<input_event::Text>(&e)) {
            // Text follows the key that produced it in the same frame; a key after text
            // waits (above), so typed text and the keys around it keep their order.
            io.AddInputCharacterUTF16(static_cast<ImWchar16>(t->unit));
            typed = true;
        } else if (const auto* f = std::get_if<input_event::Focus>(&e)) {
            if (!f->gained) {
                for (bool& k : keys_) k = false;
                for (bool& b : buttons_) b = false;
            }
            io.AddFocusEvent(f->gained);
        }
        if (defer) break;
        events_.pop_front();
        ++applied;
    }

    for (int i = 0; i < 512; ++i) io.KeysDown[i] = keys_[i];
    // A modifier is held when its generic key or either of its sides is.
    auto held = [&](int generic, int l, int r) {
        const bool v = keys_[generic] || keys_[l] || keys_[r];
        io.KeysDown[generic] = v;
        return v;
    };
    io.KeyShift = held(keys::shift, keys::left_shift, keys::right_shift);
    io.KeyCtrl = held(keys::control, keys::left_control, keys::right_control);
    io.KeyAlt = held(keys::alt, keys::left_alt, keys::right_alt);
    if (click_modifiers) {
        io.KeyShift = click_modifiers->shift;
        io.KeyCtrl = click_modifiers->ctrl;
    }
    for (int i = 0; i < 5; ++i) io.MouseDown[i] = buttons_[i];
    io.MousePos = pointer_;
    io.KeySuper = keys_[keys::left_win] || keys_[keys::right_win];
    return applied;
}

void InputQueue::release_buttons() {
    for (bool& b : buttons_) b = false;
}

}  // namespace tav::ui
