// The project file reader: any text gives a show or an error text; a show once read writes
// a file that reads back to the same show.
#include "fuzz.h"
#include "project.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto show = project::from_text(fuzz::text(data, size));
    if (!show) return 0;
    auto back = project::from_text(project::to_text(*show));
    fuzz::check(back.ok(), "a written project reads back");
    fuzz::check(back->compact_text() == show->compact_text(), "a written project reads back the same");
    return 0;
}
