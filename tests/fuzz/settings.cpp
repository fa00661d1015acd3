// The settings file's reader: any text gives settings or an error, and settings once read
// write a document that reads back to the same text.
#include "fuzz.h"
#include "model.h"
#include "model_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto read = model_json::from_text<model::Settings>(fuzz::text(data, size));
    if (!read) return 0;
    auto text = model_json::to_text(*read);
    if (!text) return 0;  // a path that is not valid UTF-8 is refused by the writer
    auto again = model_json::from_text<model::Settings>(*text);
    fuzz::check(again.ok(), "written settings read back");
    auto text2 = model_json::to_text(*again);
    fuzz::check(text2.ok() && *text2 == *text, "written settings read back the same");
    return 0;
}
