/*
 * Turns the model's records into JSON through json::Writer and reads them back through json::In,
 * with one write and one read overload per type. Writers emit literal keys in a fixed order;
 * readers give in.record a key table and a callback whose index k is the key's position in that
 * table, so each switch lists its cases in table order. Each reader first resets its target to the
 * type's defaults, so a field the callback is never called for keeps that default. Enumerations
 * travel as their model::names texts, and the templates at the end pair a writer and a reader for
 * each top-level type.
 */
#include "model_json.h"

#include <cfloat>
#include <cmath>

namespace model_json {

using json::In;
using json::Status;
using json::Writer;

namespace {


// Order matters: readers switch on the index into these tables, and the last key of each is
// handled by the switch's default, e.g. "ltc" is index 16 of CUE_KEYS.
constexpr std::string_view END_KEYS[] = {"layer", "time"};
constexpr std::string_view CUE_KEYS[] = {"id",   "num",   "locked", "skip",     "color", "time",
                                         "action", "deck", "deckName", "layer",  "hold",  "column",
                                         "label", "ends",  "fadeIn", "fadeOut", "ltc"};
constexpr std::string_view TARGET_KEYS[] = {"enabled", "host", "port", "name"};
constexpr std::string_view OPTION_KEYS[] = {
    "armed",         "deckDelayMs",  "clearBeforeSwitch", "clearAddress",        "lossTimeoutMs",
    "onLossOsc",     "onRecoverOsc", "lossAction",        "backupLayer",         "backupColumn",
    "recoverAction", "restPort",     "oscReplyPort",      "keepArenaTransition", "lookaheadFrames",
    "extraTargets"};
// A new field needs its key here, a case at the matching index in the reader, and a key in the
// writer, which writes literals and does not use these tables.
constexpr std::string_view SETTINGS_KEYS[] = {
    "device",  "channel",   "fps",    "host",   "port",   "opts",      "cues",         "ltc2",    "device2",
    "channel2", "project", "savedHash", "recent", "locked", "onTop", "lang", "showInput", "showCueTools",
    "showLog", "autoUpdate"};

template <class E>
void write_enum(Writer& w, E v) {
    auto names = model::names(v);
    size_t i = static_cast<size_t>(v);
    // A value outside the table is written as the first name, so the document always holds a text
    // the reader knows.
    w.string(i < names.size() ? names[i] : names[0]);
}

template <class E>
Status read_enum(In& in, E& out) {
    size_t i = 0;
    // E{} only picks the names overload for this type; its value is ignored. The index in.variant
    // yields equals the enumerator value because the tables are in enumerator order.
    if (Status s = in.variant(model::names(E{}), i); !s) return s;
    out = static_cast<E>(i);
    return {};
}

// An infinity or NaN written as null could not be read back: write the nearest finite value.
void write_f32(Writer& w, float v) {
    // So a fade of -inf is stored as -FLT_MAX.
    if (std::isnan(v)) v = 0.0f;
    if (std::isinf(v)) v = v > 0 ? FLT_MAX : -FLT_MAX;
    w.f32(v);
}

template <class T, class F>
Status read_list(In& in, std::vector<T>& out, F read_one) {
    // Cleared first so a read replaces the list rather than appending; if an element fails, those
    // read before it stay in out.
    out.clear();
    return in.list([&](In& e) -> Status {
        T v{};
        if (Status s = read_one(e, v); !s) return s;
        out.push_back(std::move(v));
        return {};
    });
}

}  // namespace


// ---------------------------------------------------------------------------------------------
// Writing

void write(Writer& w, model::Action v) { write_enum(w, v); }
void write(Writer& w, model::LossAction v) { write_enum(w, v); }
void write(Writer& w, model::RecoverAction v) { write_enum(w, v); }
void write(Writer& w, model::FpsMode v) { write_enum(w, v); }

void write(Writer& w, const model::LayerEnd& v) {
    w.begin_object();
    w.key("layer");
    w.u64(v.layer);
    w.key("time");
    w.string(v.time);
    w.end_object();
}

// Every field is written, in the same order as CUE_KEYS, even empty strings and an empty ends
// list.
void write(Writer& w, const model::Cue& v) {
    w.begin_object();
    w.key("id");
    w.string(v.id);
    w.key("num");
    w.string(v.num);
    w.key("locked");
    w.boolean(v.locked);
    w.key("skip");
    w.boolean(v.skip);
    w.key("color");
    // color is a uint8_t widened for u64; the reader takes it back with v.u8.
    w.u64(v.color);
    w.key("time");
    w.string(v.time);
    w.key("action");
    write(w, v.action);
    w.key("deck");
    w.u64(v.deck);
    w.key("deckName");
    w.string(v.deckName);
    w.key("layer");
    w.u64(v.layer);
    w.key("hold");
    w.boolean(v.hold);
    w.key("column");
    w.u64(v.column);
    w.key("label");
    w.string(v.label);
    w.key("ends");
    w.begin_array();
    for (const auto& e : v.ends) write(w, e);
    w.end_array();
    w.key("fadeIn");
    write_f32(w, v.fadeIn);
    w.key("fadeOut");
    write_f32(w, v.fadeOut);
    w.key("ltc");
    w.u64(v.ltc);
    w.end_object();
}

void write(Writer& w, const std::vector<model::Cue>& v) {
    w.begin_array();
    for (const auto& c : v) write(w, c);
    w.end_array();
}

void write(Writer& w, const model::Target& v) {
    w.begin_object();
    w.key("enabled");
    w.boolean(v.enabled);
    w.key("host");
    w.string(v.host);
    w.key("port");
    w.u64(v.port);
    w.key("name");
    w.string(v.name);
    w.end_object();
}

void write(Writer& w, const model::Options& v) {
    w.begin_object();
    w.key("armed");
    w.boolean(v.armed);
    w.key("deckDelayMs");
    w.u64(v.deckDelayMs);
    w.key("clearBeforeSwitch");
    w.boolean(v.clearBeforeSwitch);
    w.key("clearAddress");
    w.string(v.clearAddress);
    w.key("lossTimeoutMs");
    w.u64(v.lossTimeoutMs);
    w.key("onLossOsc");
    w.string(v.onLossOsc);
    w.key("onRecoverOsc");
    w.string(v.onRecoverOsc);
    w.key("lossAction");
    // An absent action is written as null, so the difference between no stored choice and Nothing
    // survives a round trip; see effective_loss_action.
    if (v.lossAction)
        write(w, *v.lossAction);
    else
        w.null();
    w.key("backupLayer");
    w.u64(v.backupLayer);
    w.key("backupColumn");
    w.u64(v.backupColumn);
    w.key("recoverAction");
    if (v.recoverAction)
        write(w, *v.recoverAction);
    else
        w.null();
    w.key("restPort");
    w.u64(v.restPort);
    w.key("oscReplyPort");
    w.u64(v.oscReplyPort);
    w.key("keepArenaTransition");
    w.boolean(v.keepArenaTransition);
    w.key("lookaheadFrames");
    // Signed, since lookaheadFrames is an int32_t; it is read back with v.i32.
    w.i64(v.lookaheadFrames);
    w.key("extraTargets");
    w.begin_array();
    for (const auto& t : v.extraTargets) write(w, t);
    w.end_array();
    w.end_object();
}

void write(Writer& w, const model::Settings& v) {
    w.begin_object();
    w.key("device");
    w.string(v.device);
    w.key("channel");
    w.u64(v.channel);
    w.key("fps");
    write(w, v.fps);
    w.key("host");
    w.string(v.host);
    w.key("port");
    w.u64(v.port);
    w.key("opts");
    write(w, v.opts);
    w.key("cues");
    write(w, v.cues);
    w.key("ltc2");
    w.boolean(v.ltc2);
    w.key("device2");
    w.string(v.device2);
    w.key("channel2");
    w.u64(v.channel2);
    w.key("project");
    // Paths go through w.path rather than w.string and are read back with e.path; recent entries
    // take the same route.
    if (v.project)
        w.path(*v.project);
    else
        w.null();
    w.key("savedHash");
    if (v.savedHash)
        w.u64(*v.savedHash);
    else
        w.null();
    w.key("recent");
    w.begin_array();
    for (const auto& p : v.recent) w.path(p);
    w.end_array();
    w.key("locked");
    w.boolean(v.locked);
    w.key("onTop");
    w.boolean(v.onTop);
    w.key("lang");
    w.string(v.lang);
    w.key("showInput");
    w.boolean(v.showInput);
    w.key("showCueTools");
    w.boolean(v.showCueTools);
    w.key("showLog");
    w.boolean(v.showLog);
    w.key("autoUpdate");
    w.boolean(v.autoUpdate);
    w.end_object();
}

// ---------------------------------------------------------------------------------------------
// Reading

Status read(In& in, model::Action& out) { return read_enum(in, out); }
Status read(In& in, model::LossAction& out) { return read_enum(in, out); }
Status read(In& in, model::RecoverAction& out) { return read_enum(in, out); }
Status read(In& in, model::FpsMode& out) { return read_enum(in, out); }

Status read(In& in, model::LayerEnd& out) {
    // Reset first so a reused target keeps nothing from an earlier read.
    out = model::LayerEnd{};
    return in.record("LayerEnd", END_KEYS, [&](size_t k, In& v) -> Status {
        if (k == 0) return v.u32(out.layer);
        return v.string(out.time);
    });
}

Status read(In& in, model::Cue& out) {
    // defaults() draws a fresh id from NEXT_ID; a record with an "id" key overwrites it, one
    // without keeps the fresh id.
    out = model::Cue::defaults();
    return in.record("Cue", CUE_KEYS, [&](size_t k, In& v) -> Status {
        switch (k) {
            case 0: return v.string(out.id);
            case 1: return v.string(out.num);
            case 2: return v.boolean(out.locked);
            case 3: return v.boolean(out.skip);
            case 4: return v.u8(out.color);
            case 5: return v.string(out.time);
            case 6: return read(v, out.action);
            case 7: return v.u32(out.deck);
            case 8: return v.string(out.deckName);
            case 9: return v.u32(out.layer);
            case 10: return v.boolean(out.hold);
            case 11: return v.u32(out.column);
            case 12: return v.string(out.label);
            case 13: return read_list(v, out.ends, [](In& e, model::LayerEnd& x) { return read(e, x); });
            case 14: return v.f32(out.fadeIn);
            case 15: return v.f32(out.fadeOut);
            // The last key, "ltc" (index 16).
            default: return v.u8(out.ltc);
        }
    });
}

Status read(In& in, std::vector<model::Cue>& out) {
    Status s = read_list(in, out, [](In& e, model::Cue& x) { return read(e, x); });
    // Only a list read in full gets its repeated ids renewed; on failure the partly read list is
    // returned untouched by renewal.
    if (s) model::renew_repeated_ids(out);
    return s;
}

Status read(In& in, model::Target& out) {
    out = model::Target{};
    return in.record("Target", TARGET_KEYS, [&](size_t k, In& v) -> Status {
        switch (k) {
            case 0: return v.boolean(out.enabled);
            case 1: return v.string(out.host);
            case 2: return v.u16(out.port);
            default: return v.string(out.name);
        }
    });
}

Status read(In& in, model::Options& out) {
    // Options{} leaves both actions none, so a document without those keys falls back to the
    // custom-text rule of effective_loss_action and effective_recover_action.
    out = model::Options{};
    return in.record("Options", OPTION_KEYS, [&](size_t k, In& v) -> Status {
        switch (k) {
            case 0: return v.boolean(out.armed);
            case 1: return v.u32(out.deckDelayMs);
            case 2: return v.boolean(out.clearBeforeSwitch);
            case 3: return v.string(out.clearAddress);
            case 4: return v.u32(out.lossTimeoutMs);
            case 5: return v.string(out.onLossOsc);
            case 6: return v.string(out.onRecoverOsc);
            case 7: return v.optional(out.lossAction, [](In& e, model::LossAction& x) { return read(e, x); });
            case 8: return v.u32(out.backupLayer);
            case 9: return v.u32(out.backupColumn);
            case 10:
                return v.optional(out.recoverAction, [](In& e, model::RecoverAction& x) { return read(e, x); });
            case 11: return v.u16(out.restPort);
            case 12: return v.u16(out.oscReplyPort);
            case 13: return v.boolean(out.keepArenaTransition);
            case 14: return v.i32(out.lookaheadFrames);
            default: return read_list(v, out.extraTargets, [](In& e, model::Target& x) { return read(e, x); });
        }
    });
}

Status read(In& in, model::Settings& out) {
    // Settings{} has no cues and default options, so a document without "cues" or "opts" keeps
    // those.
    out = model::Settings::defaults();
    return in.record("Settings", SETTINGS_KEYS, [&](size_t k, In& v) -> Status {
        switch (k) {
            case 0: return v.string(out.device);
            case 1: return v.usize(out.channel);
            case 2: return read(v, out.fps);
            case 3: return v.string(out.host);
            case 4: return v.u16(out.port);
            case 5: return read(v, out.opts);
            case 6: return read(v, out.cues);
            case 7: return v.boolean(out.ltc2);
            case 8: return v.string(out.device2);
            case 9: return v.usize(out.channel2);
            // Paired with the null the writer emits for an absent project or hash.
            case 10: return v.optional(out.project, [](In& e, std::string& p) { return e.path(p); });
            case 11: return v.optional(out.savedHash, [](In& e, uint64_t& h) { return e.u64(h); });
            case 12: return read_list(v, out.recent, [](In& e, std::string& p) { return e.path(p); });
            case 13: return v.boolean(out.locked);
            case 14: return v.boolean(out.onTop);
            case 15: return v.string(out.lang);
            case 16: return v.boolean(out.showInput);
            case 17: return v.boolean(out.showCueTools);
            case 18: return v.boolean(out.showLog);
            default: return v.boolean(out.autoUpdate);
        }
    });
}

// ---------------------------------------------------------------------------------------------
// Documents

template <class T>
json::Result<std::string> to_text(const T& v, bool pretty) {
    Writer w(pretty);
    write(w, v);
    return std::move(w).finish();
}

template <class T>
json::Result<T> from_text(std::string_view text) {
    T out{};
    // Any parse or read error becomes the Result's error; out is returned only when every step
    // succeeded.
    if (Status s = json::read_text(text, [&](In& in) { return read(in, out); }); !s) return s.error();
    return out;
}

template <class T>
json::Result<T> from_value(const json::Value& v, json::Route route) {
    T out{};
    // Reads from an already parsed json::Value instead of text, starting at the route the caller
    // gives.
    In in(v, route);
    if (Status s = read(in, out); !s) return s.error();
    return out;
}

// The templates are defined only in this file, so these explicit instantiations for the six types
// below are the ones other files can link against.
#define MODEL_JSON_DOCUMENT(T)                                                        \
    template json::Result<std::string> to_text<T>(const T&, bool);                   \
    template json::Result<T> from_text<T>(std::string_view);                         \
    template json::Result<T> from_value<T>(const json::Value&, json::Route);

MODEL_JSON_DOCUMENT(model::LayerEnd)
MODEL_JSON_DOCUMENT(model::Cue)
MODEL_JSON_DOCUMENT(std::vector<model::Cue>)
MODEL_JSON_DOCUMENT(model::Target)
MODEL_JSON_DOCUMENT(model::Options)
MODEL_JSON_DOCUMENT(model::Settings)

#undef MODEL_JSON_DOCUMENT

}  // namespace model_json
