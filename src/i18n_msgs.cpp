// The message functions: each formats its Traditional Chinese key and hands it to `tr` with a
// producer of the English text. Values are listed in the order of the English template; a value
// named like a placeholder of the key fills that placeholder, the others fill its "{}" in order.
#include <charconv>
#include <cstdio>

#include "i18n.h"

namespace i18n {

namespace {

// A value for `render`. An empty `name` makes it positional; otherwise it fills the key
// placeholder of the same name.
struct Val {
    std::string_view name;
    std::string text;
};

// Numbers become decimal through `std::to_string`; the two-argument forms attach a placeholder
// name.
Val v(Text t) { return {{}, std::string(t)}; }
Val v(Num n) { return {{}, std::to_string(n)}; }
Val v(std::string_view name, Text t) { return {name, std::string(t)}; }
Val v(std::string_view name, Num n) { return {name, std::to_string(n)}; }

// Fills `tmpl`: by name when `by_name` (the key), otherwise every placeholder in order (English).
std::string render(std::string_view tmpl, const std::vector<Val>& vals, bool by_name) {
    // Unlike `pour`, this never fails: a placeholder without a matching value writes nothing.
    // Example: key "寫不進 {}：{e}" with [path "a", e "x"] gives "寫不進 a：x", and English "Cannot write
    // {}: {}" takes the same list in order, "Cannot write a: x".
    std::string out;
    out.reserve(tmpl.size() + 32);
    size_t next = 0;
    for (const Seg& s : parse_template(tmpl)) {
        if (s.kind == Seg::Kind::Lit) {
            out += s.lit;
            continue;
        }
        // In English mode no placeholder is looked up by name, so even a "{e}" would take the next
        // value in list order.
        auto name = by_name ? placeholder_name(s.arg) : std::nullopt;
        const Val* hit = nullptr;
        if (name) {
            for (const Val& val : vals)
                if (val.name == *name) {
                    hit = &val;
                    break;
                }
        } else {
            while (by_name && next < vals.size() && !vals[next].name.empty()) ++next;
            if (next < vals.size()) hit = &vals[next++];
        }
        if (hit) out += hit->text;
    }
    return out;
}

// The Chinese text is rendered on every call, because `tr` needs it both as the ZhHant result and
// as the input that `translate` reads values back from. `vals` is owned here and outlives the
// English lambda, which `tr` calls only if needed.
std::string message(std::string_view key, std::string_view en, std::vector<Val> vals) {
    std::string zh = render(key, vals, true);
    return tr(key, std::move(zh), [&] { return render(en, vals, false); });
}

// Shortest decimal form that reads back as the same float, never with an exponent: 2, 0.5, 1.25.
std::string seconds_text(float s) {
    char buf[128];
    // Fixed format with no precision gives the shortest text that reads back as the same float:
    // 0.5f gives "0.5", 2.0f gives "2". The 128-byte buffer fits the widest fixed float, and any
    // error shows as "?".
    auto r = std::to_chars(buf, buf + sizeof buf, s, std::chars_format::fixed);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("?");
}

// HH:MM:SS:FF, with ';' before the frames for drop-frame.
std::string timecode_text(const tc::Tc& t, bool drop) {
    char buf[64];
    // Example: 1 h 2 m 3 s 4 frames with drop-frame gives "01:02:03;04"; without drop-frame,
    // "01:02:03:04".
    std::snprintf(buf, sizeof buf, "%02u:%02u:%02u%c%02u", t.hours, t.minutes, t.seconds, drop ? ';' : ':',
                  t.frames);
    return buf;
}

// The separator goes only between items, so an empty span gives "" and one item gives that item
// alone.
std::string join(std::span<const std::string> items, std::string_view sep) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += sep;
        out += items[i];
    }
    return out;
}

}  // namespace

// `path` is unnamed and fills the key's "{}", while "e" fills "{e}"; the English side takes path,
// then e.
std::string msg_cannot_read(Text path, Text e) {
    return message("讀不到 {}：{e}",
                   "Cannot read {}: {}",
                   {v(path), v("e", e)});
}

std::string msg_cannot_write(Text path, Text e) {
    return message("寫不進 {}：{e}",
                   "Cannot write {}: {}",
                   {v(path), v("e", e)});
}

std::string msg_not_json(Text e) {
    return message("不是 JSON：{e}",
                   "Not JSON: {}",
                   {v("e", e)});
}

std::string msg_unreadable_entry(Text e) {
    return message("有一個讀不懂：{e}",
                   "Unreadable entry: {}",
                   {v("e", e)});
}

std::string msg_unreadable_project(Text e) {
    return message("專案檔讀不懂：{e}",
                   "Unreadable project file: {}",
                   {v("e", e)});
}

std::string msg_settings_unreadable_defaults(Text e) {
    return message("設定檔讀不懂，改用預設值：{e}",
                   "Settings file unreadable, using defaults: {}",
                   {v("e", e)});
}

std::string msg_imported_old_version(Num n) {
    // Example: n 12 gives "已從舊版（Electron）接過設定與 12 個 cue".
    return message("已從舊版（Electron）接過設定與 {n} 個 cue",
                   "Imported settings and {} cues from the old (Electron) version",
                   {v("n", n)});
}

std::string msg_settings_unreadable_backed_up(Text e) {
    return message("設定檔讀不懂，已備份成 settings-v2.json.bad：{e}",
                   "Settings file unreadable, backed up as settings-v2.json.bad: {}",
                   {v("e", e)});
}

std::string msg_settings_file_unreadable_backed_up(Text f, Text e) {
    // Both values are named, so the key finds them by name. The list order f, e serves the English
    // template.
    return message("設定檔讀不懂，已備份成 {f}，改用預設值：{e}",
                   "Settings file unreadable, backed up as {}, using defaults: {}",
                   {v("f", f), v("e", e)});
}

std::string msg_cannot_write_file(Text e) {
    return message("寫不進去：{e}",
                   "Cannot write: {}",
                   {v("e", e)});
}

std::string msg_cannot_read_file(Text e) {
    return message("讀不到檔案：{e}",
                   "Cannot read file: {}",
                   {v("e", e)});
}

std::string msg_input_device_not_found(Text name) {
    return message("找不到輸入裝置「{name}」（拔掉了？）",
                   "Input device \"{}\" not found (unplugged?)",
                   {v("name", name)});
}

std::string msg_device_config_unreadable(Text e) {
    return message("讀不到裝置設定：{e}",
                   "Cannot read device config: {}",
                   {v("e", e)});
}

std::string msg_audio_input_open_failed(Text e) {
    return message("開不了音訊輸入：{e}",
                   "Cannot open audio input: {}",
                   {v("e", e)});
}

std::string msg_audio_input_start_failed(Text e) {
    return message("音訊輸入無法開始：{e}",
                   "Cannot start audio input: {}",
                   {v("e", e)});
}

std::string msg_unsupported_sample_format(Text f) {
    // The key placeholder is "{f:?}", whose name is still "f", so the `v("f", f)` value fills it
    // without change.
    return message("不支援的取樣格式：{f:?}",
                   "Unsupported sample format: {}",
                   {v("f", f)});
}

std::string msg_file_source(Text f) {
    return message("檔案：{f}",
                   "File: {}",
                   {v("f", f)});
}

std::string msg_unsupported_wav_format(Num format, Num bits) {
    // Example: format 3, bits 24 gives "Unsupported wav format (format 3, 24 bit)" in English.
    return message("不支援的 wav 格式（format {format}，{bits} bit）",
                   "Unsupported wav format (format {}, {} bit)",
                   {v("format", format), v("bits", bits)});
}

std::string msg_cannot_resolve_error(Text host, Text e) {
    return message("找不到 {host}：{e}",
                   "Cannot resolve {}: {}",
                   {v("host", host), v("e", e)});
}

std::string msg_arena_webserver_unreachable(Text host, Num port, Text e) {
    // host and port are separated only by ":" in the key. When a translation is re-filled, `fill`
    // ends the host at its first ":".
    return message("連不到 Arena 的 Webserver（{host}:{port}）：{e}。請到 Arena 的 Preferences → Webserver 打開 REST API",
                   "Cannot reach Arena Webserver ({}:{}): {}. Enable the REST API in Arena Preferences → Webserver",
                   {v("host", host), v("port", port), v("e", e)});
}

std::string msg_request_send_failed(Text e) {
    return message("送不出請求：{e}",
                   "Failed to send request: {}",
                   {v("e", e)});
}

std::string msg_response_read_failed(Text e) {
    return message("讀回應失敗：{e}",
                   "Failed to read response: {}",
                   {v("e", e)});
}

std::string msg_cannot_resolve(Text host) {
    return message("找不到 {host}",
                   "Cannot resolve {}",
                   {v("host", host)});
}

std::string msg_arena_status(Text status) {
    return message("Arena 回應 {status}",
                   "Arena responded {}",
                   {v("status", status)});
}

std::string msg_log_clear(Text why, Text label) {
    // `why` is "LTC" or the picked Manual text, and it lands in the brackets of either template.
    return message("[{why}] {label} → 清除",
                   "[{}] {} → clear",
                   {v("why", why), v("label", label)});
}

std::string msg_log_clear_layer(Text why, Text label, Num layer) {
    return message("[{why}] {label} → 清除 layer {layer}",
                   "[{}] {} → clear layer {}",
                   {v("why", why), v("label", label), v("layer", layer)});
}

std::string msg_fade_in_suffix(float seconds) {
    // Both templates have one unnamed placeholder. The English one starts with a space while the
    // key starts with a full-width parenthesis, so callers append it directly.
    return message("（淡入 {}s）",
                   " (fade in {}s)",
                   {v(seconds_text(seconds))});
}

std::string msg_fade_out(float fade_out) {
    return message("淡出 {fade_out}s",
                   "fade out {}s",
                   {v("fade_out", seconds_text(fade_out))});
}

std::string msg_deck_list_not_loaded(Num n, Text name) {
    // The key names name before n, but the English template wants n first, so the list follows the
    // English order and the key finds both by name.
    return message("還沒讀到 Arena 的 deck 清單，「{name}」先用編號 {n}",
                   "Arena deck list not loaded yet; using deck {} for \"{}\"",
                   {v("n", n), v("name", name)});
}

std::string msg_deck_name_not_found(Text name, Num n) {
    return message("Arena 裡找不到名為「{name}」的 deck，改用編號 {n}",
                   "No deck named \"{}\" in Arena; using deck {}",
                   {v("name", name), v("n", n)});
}

std::string msg_deck_switched_early(Text deck_name, Num left, Text next_label) {
    // `next_label` is the only unnamed value, so it fills the key's "{}" while left and deck_name
    // go by name. Example: deck "B", 40, "Q3" gives "[LTC] deck B selected 40ms early (next: Q3)".
    return message("[LTC] 提早 {left}ms 切到 deck {deck_name}（下一個 cue {}）",
                   "[LTC] deck {} selected {}ms early (next: {})",
                   {v("deck_name", deck_name), v("left", left), v(next_label)});
}

std::string msg_loss_backup_clip(Num l, Num c) {
    return message("LTC 中斷 → 清除全部，改播備用畫面 layer {l} 第 {c} 格",
                   "LTC lost → clear all, backup clip layer {} slot {}",
                   {v("l", l), v("c", c)});
}

std::string msg_restored_clips_smpte(Num n) {
    return message("LTC 恢復 → {n} 個 clip 切回 SMPTE",
                   "LTC restored → {} clip(s) back to SMPTE",
                   {v("n", n)});
}

std::string msg_fps_mismatch(Text prefix, Num f, Num g) {
    // The unnamed prefix fills the leading "{}". For lane index 0 it is empty, and `fill` captures
    // an empty value before "影格率".
    return message("{}影格率不符：設定 {f} fps，收到的 LTC 是 {g} fps（cue 會在錯的時間觸發）",
                   "{}Frame rate mismatch: set to {} fps, incoming LTC is {} fps (cues will fire at the wrong time)",
                   {v(prefix), v("f", f), v("g", g)});
}

std::string msg_timecode_in(Text prefix, const tc::Tc& tc, bool drop_frame) {
    // Both values are unnamed, so in either language the prefix comes first and the timecode text
    // second.
    return message("{}收到時間碼 {}",
                   "{}Timecode in: {}",
                   {v(prefix), v(timecode_text(tc, drop_frame))});
}

std::string msg_address_not_found(Text host, Num port) {
    return message("找不到位址 {host}:{port}",
                   "Address not found: {}:{}",
                   {v("host", host), v("port", port)});
}

std::string msg_clips_back_to_smpte(Num n) {
    return message("{n} 個 clip 切回 SMPTE",
                   "{} clip(s) back to SMPTE",
                   {v("n", n)});
}

std::string msg_osc_send_failed(Text e) {
    return message("OSC 送出失敗：{e}",
                   "OSC send failed: {}",
                   {v("e", e)});
}

std::string msg_free_play_switched(Text prefix, Num n, Num input) {
    // The prefix is the only unnamed value; n and input fill "{n}" and "{input}" by name.
    return message("{}繼續播放：{n} 個 SMPTE {input} clip 改用 Timeline",
                   "{}Keep playing: {} SMPTE {} clip(s) switched to Timeline",
                   {v(prefix), v("n", n), v("input", input)});
}

std::string msg_free_play_read_failed(Text prefix, Text e) {
    return message("{}繼續播放：讀不到 Arena 目前在播的 clip（{e}）",
                   "{}Keep playing: can't read Arena's playing clips ({})",
                   {v(prefix), v("e", e)});
}

std::string msg_listening(Text name, Num sample_rate, Num channels, Num ch) {
    // The three unnamed values fill the key's three "{}" in list order, and ch fills "{ch}".
    return message("開始監聽：{}（{} Hz，{} 軌，讀第 {ch} 軌）",
                   "Listening: {} ({} Hz, {} channels, reading channel {})",
                   {v(name), v(sample_rate), v(channels), v("ch", ch)});
}

std::string msg_listening_ltc2_device(Text name, Num ch2) {
    return message("；LTC 2：{} 第 {ch2} 軌",
                   "; LTC 2: {} channel {}",
                   {v(name), v("ch2", ch2)});
}

std::string msg_ltc2_audio_open_failed(Text e) {
    return message("LTC 2 開啟音訊失敗：{e}",
                   "LTC 2: could not open audio: {}",
                   {v("e", e)});
}

std::string msg_audio_open_failed(Text e) {
    return message("開啟音訊失敗：{e}",
                   "Could not open audio: {}",
                   {v("e", e)});
}

std::string msg_listening_ltc2_channel(Num ch2) {
    return message("；LTC 2 讀第 {ch2} 軌",
                   "; LTC 2 on channel {}",
                   {v("ch2", ch2)});
}

std::string msg_arena_not_json(Text e) {
    return message("Arena 回的不是 JSON：{e}",
                   "Arena did not return JSON: {}",
                   {v("e", e)});
}

std::string msg_reply_port_in_use(Num reply_port, Text e) {
    return message("收不到 Arena 的回覆：埠 {reply_port} 被別的程式占用（{e}）。關掉那個程式，或在進階設定改成 Arena OSC 輸出的埠",
                   "Can't receive Arena's replies: port {} is in use by another program ({}). Close it, or set Arena's OSC output port in Advanced settings",
                   {v("reply_port", reply_port), v("e", e)});
}

std::string msg_arena_osc_no_answer(Num reply_port) {
    return message("Arena 沒有回覆 OSC 查詢。請到 Arena 的 Preferences → OSC 打開 Output，送到這台電腦的 {reply_port} 埠",
                   "Arena didn't answer the OSC queries. In Arena Preferences → OSC, enable Output and send it to this computer, port {}",
                   {v("reply_port", reply_port)});
}

std::string msg_column_whole(Num first) {
    return message("Column {first} 整排",
                   "Column {} (whole)",
                   {v("first", first)});
}

std::string msg_clear_when_ended(Text clip_name) {
    // Every value in this and the next few messages is unnamed, so the key and the English
    // template take them in the same order.
    return message("播完清除 · {}",
                   "Clear when ended · {}",
                   {v(clip_name)});
}

std::string msg_ends_at(Text t) {
    return message("播完 {t}",
                   "ends {}",
                   {v("t", t)});
}

std::string msg_layer_slot(Num layer, Num slot) {
    return message("Layer {} · 格 {}",
                   "Layer {} · slot {}",
                   {v(layer), v(slot)});
}

std::string msg_already_listed(Text label) {
    return message("{}（表上已有，略過）",
                   "{} (already in list, skipped)",
                   {v(label)});
}

std::string msg_deck_live(Num deck, Num clips, Text time) {
    // `time` is shown as given, in the "%H:%M:%S" form the caller supplies.
    return message("✓ deck {} 是 Arena 現況（{} 個 SMPTE clip，{}）",
                   "✓ deck {} is live from Arena ({} SMPTE clips, {})",
                   {v(deck), v(clips), v(time)});
}

std::string msg_source_save(Text base) {
    return message("{base}（存檔）",
                   "{} (save)",
                   {v("base", base)});
}

std::string msg_source_live(Text base) {
    return message("{base}（Arena 現況）",
                   "{} (live)",
                   {v("base", base)});
}

std::string msg_add_to_cue_list(Num n) {
    return message("加入 cue 表（{n} 個）",
                   "Add to cue list ({})",
                   {v("n", n)});
}

std::string msg_fill_end_times_button(Num n) {
    return message("幫表上的 cue 補上播完時間（{} 個）",
                   "Fill in end times for listed cues ({})",
                   {v(n)});
}

std::string msg_deck_names_status(Text short_names) {
    // The Val name "short" matches the key's "{short}"; with any other name, the Chinese text
    // would show nothing in that place.
    return message("Deck 名稱：{short}。仍可只用編號",
                   "Deck names: {}. Numbers still work",
                   {v("short", short_names)});
}

std::string msg_deck_names_read(Num n) {
    return message("Deck 名稱：已從 Arena 讀到 {} 個，Deck 欄可以直接選",
                   "Deck names: {} read from Arena; pick them in the Deck column",
                   {v(n)});
}

std::string msg_save_time_live_deck(Text t, Num d) {
    return message("存檔時間 {t} —— deck {d} 用 Arena 現況，其他 deck 用存檔（Arena 還沒存的修改要先按 ⌘S）",
                   "Saved {} — deck {} is live from Arena; other decks come from the save (press ⌘S in Arena for unsaved changes)",
                   {v("t", t), v("d", d)});
}

std::string msg_save_time_only(Text t) {
    return message("存檔時間 {t} —— 只看得到存檔的內容，Arena 裡還沒存的修改不會算進來（先在 Arena 按 ⌘S）",
                   "Saved {} — only saved content is visible; unsaved changes in Arena are not included (press ⌘S in Arena first)",
                   {v("t", t)});
}

std::string msg_other_composition_open(Text name) {
    return message("注意：Arena 目前開的是「{}」，和這個存檔名稱不同",
                   "Note: Arena currently has “{}” open, a different name from this save",
                   {v(name)});
}

std::string msg_live_read_failed(Text e) {
    return message("即時讀取失敗，改用存檔：{e}",
                   "Live read failed, using the save: {}",
                   {v("e", e)});
}

std::string msg_skipped_no_length(std::span<const std::string> names) {
    // Not built through `message`, because the names are joined differently per side. Under Ja, Ko
    // or Vi the value read back from the Chinese text carries the "、" separators.
    static constexpr const char* key = "略過（讀不到長度或 offset）：{}";
    std::string zh = render(key, {v(join(names, "、"))}, true);
    return tr(key, std::move(zh),
              [&] { return render("Skipped (no length or offset): {}", {v(join(names, ", "))}, false); });
}

std::string msg_unsaved_smpte_changes(Num deck) {
    return message("⚠ Arena 的 deck {deck} 有還沒存進存檔的 SMPTE 修改 —— 在 Arena 按 ⌘S，這裡會自動重新讀取：",
                   "⚠ Arena deck {} has SMPTE changes not in the save yet — press ⌘S in Arena and this reloads automatically:",
                   {v("deck", deck)});
}

std::string msg_smpte_added_live(Num column, Num layer, Text clip_name) {
    // The key's leading full-width space and "＋" differ from the English "+", so each side keeps
    // its own marks around the same three values.
    return message("　＋ Column {} · Layer {} {}（Arena 是 SMPTE，存檔裡不是）",
                   "　+ Column {} · Layer {} {} (SMPTE in Arena, not in the save)",
                   {v(column), v(layer), v(clip_name)});
}

std::string msg_smpte_removed_live(Num column, Num layer, Text clip_name) {
    return message("　－ Column {} · Layer {} {}（存檔裡是 SMPTE，Arena 已經不是）",
                   "　− Column {} · Layer {} {} (SMPTE in the save, no longer in Arena)",
                   {v(column), v(layer), v(clip_name)});
}

std::string msg_preview_count(Num n, Num fps) {
    // n fills the key's "{}" and fps fills "{fps}"; the English order is n, then fps.
    return message("預覽：{} 個（時間碼以 {fps} fps 計算）",
                   "Preview: {} cues (timecode at {} fps)",
                   {v(n), v("fps", fps)});
}

std::string msg_header_ltc2_channel(Num ch) {
    // The text starts with " · ", so `msg_session_header` places it directly after the channel
    // number.
    return message(" · LTC 2 第 {} 軌",
                   " · LTC 2 ch {}",
                   {v(ch)});
}

std::string msg_log_file_open_failed(Text e) {
    return message("紀錄檔開不了（不影響觸發）：{e}",
                   "Cannot open log file (triggering unaffected): {}",
                   {v("e", e)});
}

std::string msg_session_header(Text proj, Num cues, Text host, Num port, std::optional<Num> fps, Num ch,
                               std::optional<Num> ltc2_channel, Num deck_wait_ms, Num lookahead) {
    static constexpr const char* key =
        "專案 {proj} · {} 個 cue · Arena {}:{} · 影格率 {} · 第 {} 軌{ltc2} · 切 deck 後等待 {} ms · 提早 {} 格";
    // The frame-rate word and the LTC 2 part are worked out on each side when it is formatted.
    auto values = [&] {
        // With fps none, the word comes from `pick`, so under Ja the Chinese text already holds
        // the Ja table's text if it has one.
        std::string rate = fps ? std::to_string(*fps) : std::string(pick("自動偵測", "Auto detect"));
        std::string ltc2 = ltc2_channel ? msg_header_ltc2_channel(*ltc2_channel) : std::string();
        // proj and ltc2 go by name; the other seven values fill the key's seven "{}" in order.
        // Example: the English side with cues 3 and ch 1 reads "… · 3 cues · … · ch 1 · …", with
        // an empty ltc2 adding nothing.
        return std::vector<Val>{v("proj", proj), v(cues),         v(host),         v(port),     v(rate),
                                v(ch),           v("ltc2", ltc2), v(deck_wait_ms), v(lookahead)};
    };
    std::string zh = render(key, values(), true);
    return tr(key, std::move(zh), [&] {
        return render("Project {} · {} cues · Arena {}:{} · fps {} · ch {}{} · deck wait {} ms · lookahead {} fr",
                      values(), false);
    });
}

std::string msg_test_mode_file(Text path) {
    return message("測試模式：輸入改用檔案 {}",
                   "Test mode: input from file {}",
                   {v(path)});
}

std::string msg_project_file_missing(Text path) {
    return message("專案檔 {} 不見了（被移動或刪除？）。內容還在，請用「另存新檔」存一份",
                   "Project file {} is missing (moved or deleted?). The content is still here; use “Save as” to keep a copy",
                   {v(path)});
}

std::string msg_settings_save_failed(Text e) {
    return message("設定存檔失敗：{e}",
                   "Saving settings failed: {}",
                   {v("e", e)});
}

std::string msg_duplicate_deck_names(std::span<const std::string> names) {
    // Going through `message`, both sides share one list, so the English text is joined with "、"
    // too.
    return message("Arena 裡有同名的 deck：{}（用名稱時只會選到第一個，請改成不同名稱）",
                   "Arena has decks with the same name: {} (by name only the first is used; please rename them)",
                   {v(join(names, "、"))});
}

std::string msg_deck_list_failed(Text e) {
    return message("讀不到 Arena 的 deck 清單：{e}",
                   "Could not read the deck list from Arena: {}",
                   {v("e", e)});
}

std::string msg_deck_list_read(Num n, std::span<const std::string> labels) {
    // The labels are joined with "、" on both sides as well.
    return message("從 Arena 讀到 {} 個 deck：{}", "Read {} decks from Arena: {}", {v(n), v(join(labels, "、"))});
}

std::string msg_cues_imported(Num n, Text undo) {
    return message("已匯入 {n} 個 cue（可用 {undo} 復原）",
                   "Imported {} cues ({} to undo)",
                   {v("n", n), v("undo", undo)});
}

std::string msg_import_failed(Text e) {
    return message("匯入失敗：{e}",
                   "Import failed: {}",
                   {v("e", e)});
}

std::string msg_exported_to(Text path) {
    return message("已匯出到 {}",
                   "Exported to {}",
                   {v(path)});
}

std::string msg_end_times_filled(Num n, Text undo) {
    return message("已幫 {n} 個 cue 補上播完時間（可用 {undo} 復原）",
                   "Filled in end times for {} cues ({} to undo)",
                   {v("n", n), v("undo", undo)});
}

std::string msg_cues_added_from_save(Num n, Text undo) {
    return message("已從存檔加入 {n} 個 cue（可用 {undo} 復原）",
                   "Added {} cues from the save ({} to undo)",
                   {v("n", n), v("undo", undo)});
}

std::string msg_auto_backup_failed(Text e) {
    return message("自動備份失敗：{e}",
                   "Auto backup failed: {}",
                   {v("e", e)});
}

std::string msg_saved(Text path) {
    return message("已儲存 {}",
                   "Saved {}",
                   {v(path)});
}

std::string msg_save_failed(Text e) {
    return message("儲存失敗：{e}",
                   "Save failed: {}",
                   {v("e", e)});
}

std::string msg_backup_restored(Text stamp, Text undo) {
    // The stamp is unnamed and fills "{}", while undo fills "{undo}".
    return message("已還原 {} 的備份（可用 {undo} 復原 cue 表）",
                   "Restored the backup from {} ({} undoes the cue list)",
                   {v(stamp), v("undo", undo)});
}

std::string msg_restore_failed(Text e) {
    return message("還原失敗：{e}",
                   "Restore failed: {}",
                   {v("e", e)});
}

std::string msg_open_failed(Text e) {
    return message("開啟失敗：{e}",
                   "Open failed: {}",
                   {v("e", e)});
}

std::string msg_project_opened(Text path, Num cues) {
    return message("已開啟專案 {}（{} 個 cue）",
                   "Opened project {} ({} cues)",
                   {v(path), v(cues)});
}

std::string msg_installing_version(Text version) {
    return message("正在安裝新版 {version}，完成後會自動重新開啟",
                   "Installing version {}; BRELLOX will reopen when done",
                   {v("version", version)});
}

std::string msg_update_failed(Text d) {
    return message("更新失敗：{d}",
                   "Update failed: {}",
                   {v("d", d)});
}

std::string msg_update_no_permission(Text dir) {
    return message("沒有權限寫入 {dir}。請到官網下載新版手動安裝。",
                   "No permission to write to {}. Please download and install the new version from the website.",
                   {v("dir", dir)});
}

std::string msg_drag_value_hint(Text hint) {
    return message("{hint}。點一下直接輸入，或左右拖曳",
                   "{}. Click to type, or drag left/right",
                   {v("hint", hint)});
}

std::string msg_layers_clear(Num n) {
    return message("{} 層各自清除",
                   "{} layers clear",
                   {v(n)});
}

std::string msg_channel(Num ch) {
    return message("第 {} 軌",
                   "Channel {}",
                   {v(ch)});
}

std::string msg_channel_missing(Num ch) {
    return message("第 {} 軌（不存在）",
                   "Channel {} (missing)",
                   {v(ch)});
}

std::string msg_more_targets(Num extra) {
    return message("+{extra} 台",
                   "+{} more",
                   {v("extra", extra)});
}

std::string msg_also_sending_to(std::span<const std::string> targets) {
    // The literal before the list ends in "\n", and the targets are joined one per line.
    return message("同時送到：\n{}", "Also sending to:\n{}", {v(join(targets, "\n"))});
}

std::string msg_input_file(Text name) {
    return message("檔案：{name}",
                   "File: {}",
                   {v("name", name)});
}

std::string msg_cue_count(Num n) {
    return message("{} 個",
                   "{} cues",
                   {v(n)});
}

std::string msg_redo_label(Text shortcut) {
    return message("重做  {}",
                   "Redo  {}",
                   {v(shortcut)});
}

std::string msg_undo_label(Text shortcut) {
    return message("復原  {}",
                   "Undo  {}",
                   {v(shortcut)});
}

std::string msg_undo_after_delete(Text undo) {
    return message("刪除後可以用 {undo} 復原",
                   "You can undo with {}",
                   {v("undo", undo)});
}

std::string msg_undo_batch_hint(Text undo) {
    return message("加入後可以用 {undo} 復原；同一批會標同一個顏色",
                   "{} undoes it; one batch gets one colour",
                   {v("undo", undo)});
}

std::string msg_device_system_default(Text name) {
    return message("{}（系統預設）",
                   "{} (system default)",
                   {v(name)});
}

std::string msg_system_default_named(Text name) {
    return message("系統預設（{}）",
                   "System default ({})",
                   {v(name)});
}

std::string msg_device_channels(Text name, Num channels) {
    return message("{}  ·  {} 軌",
                   "{}  ·  {} ch",
                   {v(name), v(channels)});
}

std::string msg_device_not_connected(Text name) {
    return message("{}（未連接）",
                   "{} (not connected)",
                   {v(name)});
}

std::string msg_update_badge(Text version) {
    return message("新版 {version}",
                   "Update {}",
                   {v("version", version)});
}

std::string msg_log_files_hint(Num kept) {
    return message("每次開啟存一份（含每一則 OSC），保留最近 {} 份",
                   "One file per launch (every OSC message); keeps the last {}",
                   {v(kept)});
}

std::string msg_backups_title(std::optional<Text> name) {
    static constexpr const char* key = "「{}」的備份，新的在上面";
    // The fallback comes from `pick`, evaluated on each side in the current language, so the
    // Chinese render under En would show "Untitled" and under Ja the Ja table's text if it has
    // one.
    auto shown = [&] { return name ? *name : std::string_view(pick("未命名", "Untitled")); };
    std::string zh = render(key, {v(shown())}, true);
    return tr(key, std::move(zh), [&] { return render("Backups of “{}”, newest first", {v(shown())}, false); });
}

std::string msg_unsaved_changes_title(Text name) {
    return message("「{name}」有未儲存的變更",
                   "“{}” has unsaved changes",
                   {v("name", name)});
}

std::string msg_no_timecode(Num ms) {
    return message("超過 {} ms 沒收到時間碼：來源停了、線鬆了，或換了聲道",
                   "No timecode for over {} ms: source stopped, cable loose, or wrong channel",
                   {v(ms)});
}

std::string msg_ltc2_no_timecode(Num ms) {
    return message("LTC 2 超過 {} ms 沒收到時間碼",
                   "LTC 2: no timecode for over {} ms",
                   {v(ms)});
}

std::string msg_layer_ends(Num layer, Text t) {
    return message("Layer {} 播完 {}",
                   "Layer {} ends {}",
                   {v(layer), v(t)});
}

std::string msg_fps_warning(Num f, Num g) {
    return message("⚠ 設定 {f} fps，收到 {g}",
                   "⚠ Set {} fps, receiving {}",
                   {v("f", f), v("g", g)});
}

std::string msg_frames_beyond_fps(Num bad, Num f) {
    return message("⚠ {bad} 個 cue 格號超過 {f} fps",
                   "⚠ {} cue(s) have frames beyond {} fps",
                   {v("bad", bad), v("f", f)});
}

std::string msg_frames_early(Num n) {
    // Named here, while `msg_frames_late` uses "{}". Both fill the same way, because each has a
    // single value.
    return message("提早 {n} 格",
                   "{} fr early",
                   {v("n", n)});
}

std::string msg_frames_late(Num n) {
    return message("延後 {} 格",
                   "{} fr late",
                   {v(n)});
}

std::string msg_deck_number_only(Num deck) {
    return message("{} · （只用編號）",
                   "{} · (number only)",
                   {v(deck)});
}

std::string msg_deck_name_missing_hint(Text name, Num deck) {
    // name goes by name and the deck number fills the key's "{}". The list order name, deck serves
    // the English template.
    return message("Arena 裡找不到「{name}」，觸發時會改用編號 {}",
                   "“{}” not found in Arena; deck {} will be used when firing",
                   {v("name", name), v(deck)});
}

std::string msg_deck_by_name_hint(Text name) {
    return message("用名稱「{name}」：觸發時依名稱找編號，Arena 裡調換順序也不用改",
                   "By name “{}”: the number is looked up when firing, so reordering decks in Arena is fine",
                   {v("name", name)});
}

std::string msg_current_version(Text cur) {
    return message("目前版本 {cur}",
                   "Current version: {}",
                   {v("cur", cur)});
}

std::string msg_downloading_version(Text version) {
    return message("正在下載新版 {version}…",
                   "Downloading version {}…",
                   {v("version", version)});
}

std::string msg_version_ready(Text version) {
    // The version is named, so it fills "{version}" in the key and the single "{}" of the English
    // template.
    return message("新版 {version} 已經下載好",
                   "Version {} is ready to install",
                   {v("version", version)});
}
}  // namespace i18n
