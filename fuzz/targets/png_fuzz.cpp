// PNG templates: any bytes decode to a well-formed picture within the
// declared size or fail printably; the step's base64 text route and the
// search over a small capture must hold up as well.
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/base64.h"
#include "fuzz_util.h"
#include "image_find/image_search.h"
#include "image_find/png_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tav;
    const std::span<const std::uint8_t> bytes(data, size);
    auto image = decode_png(bytes);
    if (!image) {
        fuzz::check_error(image.error());
        return 0;
    }
    fuzz::expect(is_well_formed(*image), "decoded picture is well formed");
    const auto header = read_png_header(bytes);
    fuzz::expect(header && header->width == image->width && header->height == image->height,
                 "picture has the declared size");
    // The step route decodes the same picture.
    auto tpl = StepTemplate::read(base64_encode(bytes));
    fuzz::expect(tpl.has_value(), "step template reads");
    auto pixels = tpl->pixels();
    fuzz::expect(pixels && (*pixels)->pixels == image->pixels, "step template decodes the same");
    PixelImage capture{16, 16, std::vector<std::uint8_t>(16 * 16 * 4, 0)};
    (void)locate_template(*image, capture, 10);
    return 0;
}
