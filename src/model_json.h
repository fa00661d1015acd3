#pragma once
// JSON forms of the show's records: writing in declared key order, reading from objects or arrays of
// values on any of the three routes, enumerations as strings or one-member objects.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json.h"
#include "model.h"

namespace model_json {

// Writers: every key is written, in declared order. A float that is not finite is written as the
// nearest finite value (NaN as 0.0), never as null, so every written document reads back.
void write(json::Writer& w, model::Action v);
void write(json::Writer& w, model::LossAction v);
void write(json::Writer& w, model::RecoverAction v);
void write(json::Writer& w, model::FpsMode v);
void write(json::Writer& w, const model::LayerEnd& v);
void write(json::Writer& w, const model::Cue& v);
void write(json::Writer& w, const std::vector<model::Cue>& v);
void write(json::Writer& w, const model::Target& v);
void write(json::Writer& w, const model::Options& v);
void write(json::Writer& w, const model::Settings& v);

// Readers of one value. Records start from their defaults (a Cue from Cue::defaults(), which draws
// a fresh id); missing keys keep them. A cue list comes back with no id twice: a repeated one is
// renewed (model::renew_repeated_ids). On failure the output is unspecified.
json::Status read(json::In& in, model::Action& out);
json::Status read(json::In& in, model::LossAction& out);
json::Status read(json::In& in, model::RecoverAction& out);
json::Status read(json::In& in, model::FpsMode& out);
json::Status read(json::In& in, model::LayerEnd& out);
json::Status read(json::In& in, model::Cue& out);
json::Status read(json::In& in, std::vector<model::Cue>& out);
json::Status read(json::In& in, model::Target& out);
json::Status read(json::In& in, model::Options& out);
json::Status read(json::In& in, model::Settings& out);

// Whole documents, for T among the records above and std::vector<model::Cue>.
// Text in the pretty or the compact form; fails only on a path that is not valid UTF-8.
template <class T>
json::Result<std::string> to_text(const T& v, bool pretty = true);
// From JSON text (repeated keys are errors, messages carry positions).
template <class T>
json::Result<T> from_text(std::string_view text);
// From a parsed value or captured content.
template <class T>
json::Result<T> from_value(const json::Value& v, json::Route route = json::Route::Parsed);

}  // namespace model_json
