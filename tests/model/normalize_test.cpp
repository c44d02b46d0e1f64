/*
 * Feeds JSON steps to normalize_step and compares the compact JSON that comes back, or the error
 * text, with an exact string. Cases go through check and run as whole outputs, so an extra,
 * missing or differently typed field fails just as a wrong value does. The image cases need real
 * pictures, so the first helpers build PNG data by hand with zlib and encode it as base64,
 * including headers that claim more than the data holds. The closing tests check that the input is
 * untouched and how read_table_rows turns cells into text.
 */
#include "steps/normalize.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/base64.h"
#include "json_literal.h"

namespace tav {
namespace {

using test::j;

// Appends the value with its highest byte first, the order PNG uses: 260 becomes 0, 0, 1, 4. The
// shift has to be signed, since the loop ends when it drops from 0 to -8.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Writes length, type, data and checksum in that order. The type must have at least four
// characters, as exactly four are copied. Empty data is fine and gives a chunk of 12 bytes, as for
// IEND.
void put_chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
    put_u32(out, static_cast<std::uint32_t>(data.size()));
    // Taken after the length is written, because the checksum covers the type and the data but not
    // the length.
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
    put_u32(out, static_cast<std::uint32_t>(crc));
}

// An RGBA PNG whose header declares `width` x `height`; the image data holds
// `data_rows` rows of that width (fewer than declared makes a header that
// lies about the size).
std::vector<std::uint8_t> make_png(std::uint32_t width, std::uint32_t height, std::uint32_t data_rows) {
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> ihdr;
    put_u32(ihdr, width);
    put_u32(ihdr, height);
    // Completes the 13 header bytes: 8 bits per channel, colour type 6 for RGBA, and the standard
    // compression, filter and no-interlace settings.
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    put_chunk(png, "IHDR", ihdr);
    std::vector<std::uint8_t> raw;
    for (std::uint32_t y = 0; y < data_rows; ++y) {
        // Each PNG row starts with a filter byte, 0 meaning unfiltered. A row is therefore 1 + 4 *
        // width bytes, and a full 4 x 3 image has 3 * 17 = 51 before compression.
        raw.push_back(0);
        for (std::uint32_t x = 0; x < width; ++x)
            raw.insert(raw.end(), {200, 100, static_cast<std::uint8_t>(x), 255});
    }
    // Only an upper bound at first; compress2 needs that much room and then overwrites size with
    // the length it really used.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> packed(size);
    compress2(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9);
    // Without this the unused tail of the buffer would end up in the IDAT chunk and its checksum.
    packed.resize(size);
    put_chunk(png, "IDAT", packed);
    put_chunk(png, "IEND", {});
    return png;
}

std::string png_base64(std::uint32_t w, std::uint32_t h, std::uint32_t rows) {
    return base64_encode(make_png(w, h, rows));
}

// A complete image, with as many rows as its header declares, for the cases where the picture must
// be accepted.
std::string small_png() {
    return png_base64(4, 3, 3);
}

// The normalised step's compact JSON, or "!" and the message.
std::string run(const Json& step) {
    const auto r = normalize_step(step);
    return r ? json_write(*r) : "!" + r.error().message;
}

// The input is JSON text for j; want is compared with the output of run, so its keys have to be in
// alphabetical order and its numbers written just as json_write does.
struct StepCase {
    std::string input;
    std::string want;
};

// Uses EXPECT, so one failing row does not hide the rows after it.
void check(const std::vector<StepCase>& cases) {
    for (const auto& c : cases) EXPECT_EQ(run(j(c.input)), c.want) << c.input;
}

// The type is matched exactly, with neither case nor surrounding spaces forgiven, and the end
// markers are refused like unknown types. Fields that do not belong to the kind are dropped,
// including memo, off and the retry settings; a delay without sec gets 1.0.
TEST(NormalizeStep, Kinds) {
    check({
        {R"({"type": "if_end"})", "!편집할 수 없는 동작입니다"},
        {R"({"type": "loop_end"})", "!편집할 수 없는 동작입니다"},
        {R"({"type": "Key", "key": "a"})", "!편집할 수 없는 동작입니다"},
        {R"({"type": " key", "key": "a"})", "!편집할 수 없는 동작입니다"},
        {R"({"key": "a"})", "!편집할 수 없는 동작입니다"},
        {R"({"type": 1})", "!편집할 수 없는 동작입니다"},
        {R"({"type": "else", "memo": "x"})", R"({"type":"else"})"},
        {R"({"type": "delay", "off": true, "memo": "m", "retry": 2, "retry_wait_ms": 5, "retry_wait": 1, "zzz": 1})",
         R"({"sec":1.0,"type":"delay"})"},
    });
}

// The key is trimmed but keeps its case. The older action words "up" and "down" become "release"
// and "press", and hold goes only with a tap. Hold is rounded to hundredths, so "0.125" gives
// 0.12, while 0.004 gives zero and is left out. An unusable hold such as "abc" or -1 is also left
// out without an error, unlike a bad delay. A missing key and a null key give different messages.
TEST(NormalizeStep, KeySteps) {
    check({
        {R"({"type": "key", "key": " a "})", R"({"action":"tap","key":"a","type":"key"})"},
        {R"({"type": "key", "key": "vk:65"})", R"({"action":"tap","key":"vk:65","type":"key"})"},
        {R"({"type": "key", "key": "f12"})", R"({"action":"tap","key":"f12","type":"key"})"},
        {R"({"type": "key", "key": "한"})", R"({"action":"tap","key":"한","type":"key"})"},
        {R"({"type": "key", "key": "😀"})", R"({"action":"tap","key":"😀","type":"key"})"},
        {R"({"type": "key", "key": "A"})", R"({"action":"tap","key":"A","type":"key"})"},
        {R"({"type": "key", "key": "nokey"})", "!실행할 키를 다시 지정하세요"},
        {R"({"type": "key", "key": ""})", "!키를 눌러 지정하세요"},
        {R"({"type": "key", "key": "  "})", "!키를 눌러 지정하세요"},
        {R"({"type": "key"})", "!키를 눌러 지정하세요"},
        {R"({"type": "key", "key": 5})", "!문자열을 입력하세요"},
        {R"({"type": "key", "key": null})", "!문자열을 입력하세요"},
        {R"({"type": "key", "key": "a", "action": "up", "hold": 2})",
         R"({"action":"release","key":"a","type":"key"})"},
        {R"({"type": "key", "key": "a", "action": "down"})", R"({"action":"press","key":"a","type":"key"})"},
        {R"({"type": "key", "key": "a", "action": "UP"})", "!동작 옵션을 확인하세요"},
        {R"({"type": "key", "key": "a", "action": 1})", "!문자열을 입력하세요"},
        {R"({"type": "key", "key": "a", "hold": "0.125"})",
         R"({"action":"tap","hold":0.12,"key":"a","type":"key"})"},
        {R"({"type": "key", "key": "a", "hold": 2})",
         R"({"action":"tap","hold":2.0,"key":"a","type":"key"})"},
        {R"({"type": "key", "key": "a", "hold": 0.004})", R"({"action":"tap","key":"a","type":"key"})"},
        {R"({"type": "key", "key": "a", "hold": "abc"})", R"({"action":"tap","key":"a","type":"key"})"},
        {R"({"type": "key", "key": "a", "hold": -1})", R"({"action":"tap","key":"a","type":"key"})"},
    });
}

// Typed text keeps its outer spaces, while cmd, args, call names and divider texts are trimmed.
// Flags take loose values: 1 counts as true and an empty string as false. Delays may be numbers or
// numeric text and are rounded to thousandths, so 0.0015 becomes 0.002 and 1.0005 becomes 1.0.
// There is no cap at 1e300, but "1e400" does not fit a double and is refused like "inf" and "nan".
// Booleans and null are refused too, though a missing sec is allowed.
TEST(NormalizeStep, TextDelayRunCallDivider) {
    check({
        {R"({"type": "text", "text": "  안녕 {name}  ", "seq": 1, "paste": ""})",
         R"({"paste":false,"seq":true,"text":"  안녕 {name}  ","type":"text"})"},
        {R"({"type": "text"})", R"({"paste":false,"seq":false,"text":"","type":"text"})"},
        {R"({"type": "text", "text": 5})", "!문자열을 입력하세요"},
        {R"({"type": "delay", "sec": "1.5"})", R"({"sec":1.5,"type":"delay"})"},
        {R"({"type": "delay", "sec": " .5 "})", R"({"sec":0.5,"type":"delay"})"},
        {R"({"type": "delay", "sec": "2e-1"})", R"({"sec":0.2,"type":"delay"})"},
        {R"({"type": "delay", "sec": "+3"})", R"({"sec":3.0,"type":"delay"})"},
        {R"({"type": "delay", "sec": 2})", R"({"sec":2.0,"type":"delay"})"},
        {R"({"type": "delay", "sec": 1.0005})", R"({"sec":1.0,"type":"delay"})"},
        {R"({"type": "delay", "sec": 0.0015})", R"({"sec":0.002,"type":"delay"})"},
        {R"({"type": "delay", "sec": 1e300})", R"({"sec":1e300,"type":"delay"})"},
        {R"({"type": "delay", "sec": -1})", "!지연 시간은(는) 0 이상의 숫자여야 합니다"},
        {R"({"type": "delay", "sec": "inf"})", "!지연 시간은(는) 0 이상의 숫자여야 합니다"},
        {R"({"type": "delay", "sec": "nan"})", "!지연 시간은(는) 0 이상의 숫자여야 합니다"},
        {R"({"type": "delay", "sec": "1e400"})", "!지연 시간은(는) 0 이상의 숫자여야 합니다"},
        {R"({"type": "delay", "sec": "1 s"})", "!지연 시간은(는) 0 이상의 숫자여야 합니다"},
        {R"({"type": "delay", "sec": "++1"})", "!지연 시간은(는) 0 이상의 숫자여야 합니다"},
        {R"({"type": "delay", "sec": null})", "!지연 시간은(는) 0 이상의 숫자여야 합니다"},
        {R"({"type": "delay", "sec": true})", "!지연 시간은(는) 0 이상의 숫자여야 합니다"},
        {R"({"type": "delay"})", R"({"sec":1.0,"type":"delay"})"},
        {R"({"type": "run", "cmd": " notepad.exe ", "args": " a.txt ", "wait": 1})",
         R"({"args":"a.txt","cmd":"notepad.exe","type":"run","wait":true})"},
        {R"({"type": "run", "cmd": "  "})", "!실행할 대상을 입력하세요"},
        {R"({"type": "run", "cmd": "x", "args": 1})", "!문자열을 입력하세요"},
        {R"({"type": "call", "name": " 하위 "})", R"({"name":"하위","type":"call"})"},
        {R"({"type": "call"})", "!호출할 매크로가 없습니다"},
        {R"({"type": "call", "name": []})", "!문자열을 입력하세요"},
        {R"({"type": "divider", "text": " 구간 "})", R"({"text":"구간","type":"divider"})"},
        {R"({"type": "divider"})", R"({"text":"","type":"divider"})"},
    });
}

// The expected values fit rounding ten times the number: 2.5 goes to 2, 3.5 to 4 and 0.5 to 0.
// Rounding the stored double of 0.35 directly would give 0.3, as it lies slightly below the tie,
// so a change of method shows up here. A missing timeout gives 5.0, but an unreadable one is an
// error.
TEST(NormalizeStep, TimeoutsRoundToTenthsTiesToEven) {
    check({
        {R"({"type": "activate", "title": "메모장", "timeout": 0.25})",
         R"({"exact":false,"timeout":0.2,"title":"메모장","type":"activate"})"},
        {R"({"type": "activate", "title": "메모장", "timeout": 0.35})",
         R"({"exact":false,"timeout":0.4,"title":"메모장","type":"activate"})"},
        {R"({"type": "activate", "title": "메모장", "timeout": 0.05})",
         R"({"exact":false,"timeout":0.0,"title":"메모장","type":"activate"})"},
        {R"({"type": "activate", "title": " 메모장 ", "exact": "yes"})",
         R"({"exact":true,"timeout":5.0,"title":"메모장","type":"activate"})"},
        {R"({"type": "activate", "title": ""})", "!창 제목을 입력하세요"},
        {R"({"type": "activate", "title": 3})", "!문자열을 입력하세요"},
        {R"({"type": "activate", "title": "a", "timeout": "x"})",
         "!제한 시간은(는) 0 이상의 숫자여야 합니다"},
    });
}

// The action "move" is rewritten as a click with button "none", whatever valid button was given;
// an invalid button is still refused. Amount is kept only for scroll, where it defaults to -3 and
// an explicit 0 stays 0. With here set, unreadable coordinates turn into 0 and win is dropped,
// whereas without it they are errors. Whole-valued decimals such as 12.0 do not count as integers,
// but the text " 12 " does. A blank win is left out.
TEST(NormalizeStep, MouseSteps) {
    check({
        {R"({"type": "mouse", "x": 5, "y": -7, "button": "left", "action": "double"})",
         R"({"action":"double","button":"left","type":"mouse","x":5,"y":-7})"},
        {R"({"type": "mouse", "button": "right", "action": "move"})",
         R"({"action":"click","button":"none","type":"mouse","x":0,"y":0})"},
        {R"({"type": "mouse", "button": "bad", "action": "move"})", "!동작 옵션을 확인하세요"},
        {R"({"type": "mouse", "button": 1})", "!문자열을 입력하세요"},
        {R"({"type": "mouse", "action": "down", "button": "left"})",
         R"({"action":"press","button":"left","type":"mouse","x":0,"y":0})"},
        {R"({"type": "mouse", "action": "up"})",
         R"({"action":"release","button":"none","type":"mouse","x":0,"y":0})"},
        {R"({"type": "mouse", "action": "scroll"})",
         R"({"action":"scroll","amount":-3,"button":"none","type":"mouse","x":0,"y":0})"},
        {R"({"type": "mouse", "action": "scroll", "amount": 0})",
         R"({"action":"scroll","amount":0,"button":"none","type":"mouse","x":0,"y":0})"},
        {R"({"type": "mouse", "action": "scroll", "amount": 2.0})", "!휠 칸 수은(는) 정수여야 합니다"},
        {R"({"type": "mouse", "action": "click", "amount": 2})",
         R"({"action":"click","button":"none","type":"mouse","x":0,"y":0})"},
        {R"({"type": "mouse", "action": "Click"})", "!동작 옵션을 확인하세요"},
        {R"({"type": "mouse", "here": true, "x": "abc", "win": "창"})",
         R"({"action":"click","button":"none","here":true,"type":"mouse","x":0,"y":0})"},
        {R"({"type": "mouse", "here": 1, "x": 4, "y": 2.5})",
         R"({"action":"click","button":"none","here":true,"type":"mouse","x":4,"y":0})"},
        {R"({"type": "mouse", "x": "abc"})", "!X은(는) 정수여야 합니다"},
        {R"({"type": "mouse", "y": 12.0})", "!Y은(는) 정수여야 합니다"},
        {R"({"type": "mouse", "x": " 12 ", "win": " 메모장 ", "win_exact": true})",
         R"({"action":"click","button":"none","type":"mouse","win":"메모장","x":12,"y":0})"},
        {R"({"type": "mouse", "win": "  "})",
         R"({"action":"click","button":"none","type":"mouse","x":0,"y":0})"},
        {R"({"type": "mouse", "win": 3})", "!문자열을 입력하세요"},
    });
}

// Colours are trimmed, put in lower case and given the # if it is missing, but must have exactly
// six hex digits and at most one #. A tolerance outside 0 to 255 and one that is not an integer
// give different messages. For if_start the condition defaults to "pixel", negate is always
// written, and a given timeout is dropped, while wait_pixel writes both until and timeout.
TEST(NormalizeStep, PixelStepsAndColours) {
    check({
        {R"({"type": "wait_pixel", "x": 1, "y": 2, "color": "#FFaa00", "here": true})",
         R"({"color":"#ffaa00","timeout":10.0,"tol":10,"type":"wait_pixel","until":"match","x":1,"y":2})"},
        {R"({"type": "wait_pixel", "color": " ffaa00 ", "tol": "12", "until": "differ", "timeout": 3})",
         R"({"color":"#ffaa00","timeout":3.0,"tol":12,"type":"wait_pixel","until":"differ","x":0,"y":0})"},
        {R"({"type": "wait_pixel"})",
         R"({"color":"#ffffff","timeout":10.0,"tol":10,"type":"wait_pixel","until":"match","x":0,"y":0})"},
        {R"({"type": "wait_pixel", "color": "#fff"})", "!색은 #rrggbb 형식이어야 합니다"},
        {R"({"type": "wait_pixel", "color": "##ffaa00"})", "!색은 #rrggbb 형식이어야 합니다"},
        {R"({"type": "wait_pixel", "color": "#ffaa0g"})", "!색은 #rrggbb 형식이어야 합니다"},
        {R"({"type": "wait_pixel", "color": 16777215})", "!문자열을 입력하세요"},
        {R"({"type": "wait_pixel", "tol": 256})", "!허용 오차는 0부터 255까지입니다"},
        {R"({"type": "wait_pixel", "tol": -1})", "!허용 오차는 0부터 255까지입니다"},
        {R"({"type": "wait_pixel", "tol": 2.5})", "!허용 오차은(는) 정수여야 합니다"},
        {R"({"type": "wait_pixel", "until": "same"})", "!동작 옵션을 확인하세요"},
        {R"({"type": "if_start", "negate": 1, "color": "#000000", "win": "창"})",
         R"({"color":"#000000","cond":"pixel","negate":true,"tol":10,"type":"if_start","win":"창","x":0,"y":0})"},
        {R"({"type": "if_start", "cond": "window", "title": " 메모장 ", "timeout": 3})",
         R"({"cond":"window","exact":false,"negate":false,"title":"메모장","type":"if_start"})"},
        {R"({"type": "if_start", "cond": "window"})", "!창 제목을 입력하세요"},
        {R"({"type": "if_start", "cond": "Pixel"})", "!동작 옵션을 확인하세요"},
        {R"({"type": "if_start", "cond": null})", "!문자열을 입력하세요"},
    });
}

// The base64 text is trimmed, and an empty or missing name becomes the default one. A region needs
// four real integers: numeric text and 0.0 are refused here, although mouse coordinates accept
// numeric text. The last two numbers must be at least 8, so 7 fails, while a negative origin and
// the extremes of a signed 32-bit integer pass. Under if_start the same fields are kept without
// click and timeout, and negate is added.
TEST(NormalizeStep, ImageSteps) {
    const std::string png = small_png();
    const std::string image = "\"" + png + "\"";
    check({
        {R"({"type": "find_image", "image": )" + image + R"(, "region": [0, 0, 8, 8]})",
         R"({"click":true,"image":)" + image +
             R"(,"name":"이미지","region":[0,0,8,8],"timeout":10.0,"tol":18,"type":"find_image"})"},
        {R"({"type": "find_image", "image": " )" + png +
             R"( ", "region": [-20, -20, 100, 50], "name": " 버튼 ", "click": 0, "tol": 0, "timeout": "0.25"})",
         R"({"click":false,"image":)" + image +
             R"(,"name":"버튼","region":[-20,-20,100,50],"timeout":0.2,"tol":0,"type":"find_image"})"},
        {R"({"type": "find_image", "image": )" + image + R"(, "region": [0, 0, 8, 8], "name": ""})",
         R"({"click":true,"image":)" + image +
             R"(,"name":"이미지","region":[0,0,8,8],"timeout":10.0,"tol":18,"type":"find_image"})"},
        {R"({"type": "find_image", "region": [0, 0, 8, 8]})", "!이미지를 캡처하세요"},
        {R"({"type": "find_image", "image": " ", "region": [0, 0, 8, 8]})", "!이미지를 캡처하세요"},
        {R"({"type": "find_image", "image": 1, "region": [0, 0, 8, 8]})", "!문자열을 입력하세요"},
        {R"({"type": "find_image", "image": )" + image + R"(, "region": [0, 0, 7, 100]})",
         "!검색 영역을 지정하세요"},
        {R"({"type": "find_image", "image": )" + image + R"(, "region": [10, 10, 0, 0]})",
         "!검색 영역을 지정하세요"},
        {R"({"type": "find_image", "image": )" + image + R"(, "region": ["0", "0", "8", "8"]})",
         "!검색 영역을 지정하세요"},
        {R"({"type": "find_image", "image": )" + image + R"(, "region": [0.0, 0, 8, 8]})",
         "!검색 영역을 지정하세요"},
        {R"({"type": "find_image", "image": )" + image + R"(, "region": [-2147483648, 0, 2147483647, 8]})",
         R"({"click":true,"image":)" + image +
             R"(,"name":"이미지","region":[-2147483648,0,2147483647,8],"timeout":10.0,"tol":18,"type":"find_image"})"},
        {R"({"type": "find_image", "image": )" + image + R"(})", "!검색 영역을 지정하세요"},
        {R"({"type": "find_image", "image": )" + image + R"(, "region": [0, 0, 8, 8], "name": 5})",
         "!문자열을 입력하세요"},
        {R"({"type": "if_start", "cond": "image", "image": )" + image +
             R"(, "region": [0, 0, 9, 9], "timeout": 1})",
         R"({"cond":"image","image":)" + image +
             R"(,"name":"이미지","negate":false,"region":[0,0,9,9],"tol":18,"type":"if_start"})"},
    });
}

// Each text is present but unusable, so the message asks for a new capture; an empty or missing
// image gives a different one in ImageSteps.
TEST(NormalizeStep, ImageThatIsNotAUsablePng) {
    const std::vector<std::uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1};
    std::vector<std::uint8_t> noise;
    for (int i = 0; i < 64; ++i) noise.push_back(static_cast<std::uint8_t>(i * 37 + 11));
    std::vector<std::uint8_t> truncated = make_png(4, 3, 3);
    // The closing IEND chunk takes 12 bytes, so cutting 20 also removes the IDAT checksum and the
    // last 4 bytes of compressed data.
    truncated.resize(truncated.size() - 20);
    // Stripping the padding leaves a length that is no multiple of 4. If the image happened to
    // need no padding there is nothing to strip, and the added "A" below breaks the length
    // instead, so the case stays invalid either way.
    std::string unpadded = small_png();
    while (!unpadded.empty() && unpadded.back() == '=') unpadded.pop_back();
    const std::string cases[] = {
        base64_encode(jpeg),
        base64_encode(noise),
        base64_encode(truncated),
        "not base64!",
        unpadded.size() % 4 == 0 ? unpadded + "A" : unpadded,  // padding is required
        // Headers that declare more than any template may hold, with almost no
        // data behind them: refused before any pixel memory is taken.
        png_base64(8193, 1, 1),
        png_base64(1, 8193, 1),
        png_base64(8192, 8193, 1),
        png_base64(0x7FFFFFFF, 0x7FFFFFFF, 0),
    };
    for (const auto& text : cases) {
        // Type and region are valid, which leaves the image as the only possible cause of the
        // error.
        const Json step = {{"type", "find_image"}, {"image", text}, {"region", Json::array({0, 0, 8, 8})}};
        EXPECT_EQ(run(step), "!이미지를 다시 캡처하세요") << text.substr(0, 40);
    }
}

// Step is checked before start, so a row where both are wrong reports the step. A stop below the
// start is accepted with a positive step. In tables, cells and header texts are trimmed but path
// is kept as written, and a single empty row counts as a row. Rows that are missing, empty or no
// array give one message, and a wrong cell, row or header gives another; a null header is wrong
// while a missing one becomes an empty list.
TEST(NormalizeStep, LoopsAndTables) {
    check({
        {R"({"type": "loop_start"})", R"({"start":1,"step":1,"stop":10,"type":"loop_start"})"},
        {R"({"type": "loop_start", "step": "2", "start": -5, "stop": -10})",
         R"({"start":-5,"step":2,"stop":-10,"type":"loop_start"})"},
        {R"({"type": "loop_start", "step": 0})", "!간격은 1 이상이어야 합니다"},
        {R"({"type": "loop_start", "step": -3})", "!간격은 1 이상이어야 합니다"},
        {R"({"type": "loop_start", "step": 1.5})", "!간격은(는) 정수여야 합니다"},
        {R"({"type": "loop_start", "start": "x"})", "!시작은(는) 정수여야 합니다"},
        {R"({"type": "loop_start", "stop": null})", "!중지은(는) 정수여야 합니다"},
        {R"({"type": "loop_start", "step": 0, "start": "x"})", "!간격은 1 이상이어야 합니다"},
        {R"({"type": "data_start", "rows": [[" a ", "b"], []], "header": [" 이름 "], "path": " C:\\표.csv "})",
         R"({"header":["이름"],"path":" C:\\표.csv ","rows":[["a","b"],[]],"type":"data_start"})"},
        {R"({"type": "data_start", "rows": [[]]})",
         R"({"header":[],"path":"","rows":[[]],"type":"data_start"})"},
        {R"({"type": "data_start", "rows": []})", "!표 데이터를 한 줄 이상 넣으세요"},
        {R"({"type": "data_start"})", "!표 데이터를 한 줄 이상 넣으세요"},
        {R"({"type": "data_start", "rows": "a,b"})", "!표 데이터를 한 줄 이상 넣으세요"},
        {R"({"type": "data_start", "rows": [["a", 1]]})", "!표 데이터의 행과 열을 확인하세요"},
        {R"({"type": "data_start", "rows": ["a"]})", "!표 데이터의 행과 열을 확인하세요"},
        {R"({"type": "data_start", "rows": [["a"]], "header": "이름"})", "!표 데이터의 행과 열을 확인하세요"},
        {R"({"type": "data_start", "rows": [["a"]], "header": null})", "!표 데이터의 행과 열을 확인하세요"},
        {R"({"type": "data_start", "rows": [["a"]], "path": 1})", "!문자열을 입력하세요"},
    });
}

TEST(NormalizeStep, InputIsLeftUnchanged) {
    // Picked because the result differs from it in several ways: action and button are rewritten,
    // x turns from text into a number and memo is dropped.
    const Json step = j(R"({"type": "mouse", "action": "move", "button": "left", "x": "5", "memo": "m"})");
    const Json copy = step;
    ASSERT_TRUE(normalize_step(step).has_value());
    EXPECT_TRUE(json_equal(step, copy));
}

// Reads one row. Texts are copied without trimming, null becomes an empty cell and other values
// become their compact JSON. Anything that is not an array gives no cells, so "a,b" is not split
// at the comma.
TEST(ReadTableRows, CellsAsTexts) {
    EXPECT_EQ(read_table_rows(j(R"(["a ", null, 3, true, [1, 2], 1.5, {"k": "v"}])")),
              (std::vector<std::string>{"a ", "", "3", "true", "[1,2]", "1.5", R"({"k":"v"})"}));
    EXPECT_TRUE(read_table_rows(j(R"("a,b")")).empty());
    EXPECT_TRUE(read_table_rows(j("null")).empty());
    EXPECT_TRUE(read_table_rows(j("[]")).empty());
}

}  // namespace
}  // namespace tav
