// Zip archives and workbooks: any bytes open, or fail printably, within the
// reader's limits; each worksheet's range turns into row texts.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_util.h"
#include "table/workbook.h"
#include "table/worksheet_text.h"
#include "table/zip_archive.h"

// Runs one input through two readers in turn, the bare zip archive and then the whole workbook.
// The second step moves `bytes` away, so the zip step has to stay before it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tav;
    using namespace tav::table;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (auto zip = ZipArchive::open(bytes)) {
        for (const char* name : {"xl/workbook.xml", "xl/sharedStrings.xml", "[Content_Types].xml"}) {
            if (!zip->contains(name)) continue;
            // Entries the archive lacks were skipped above, so an error here concerns a name that
            // contains() reported.
            auto entry = zip->read(name, 1 << 20);
            if (!entry) fuzz::check_error(entry.error());
        }
    }
    auto book = Workbook::from_bytes(std::move(bytes));
    if (!book) {
        fuzz::check_error(book.error());
        return 0;
    }
    // Four worksheets at most, to bound the work per input: with ten names the loop ends after
    // index 3.
    for (std::size_t i = 0; i < book->worksheet_names().size() && i < 4; ++i) {
        auto range = book->worksheet_range(i);
        if (!range) {
            fuzz::check_error(range.error());
            // One unreadable worksheet does not stop the later ones from being tried.
            continue;
        }
        const auto rows = excel_rows_to_text(*range);
        for (const auto& row : rows) fuzz::expect(row.size() == range->width, "every row is as wide as the range");
    }
    return 0;
}
