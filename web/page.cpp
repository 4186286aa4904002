/*
 * Assembles whole HTML documents as strings, with the style sheet and script inlined, so a page
 * needs no further request for them. PrefersRussian judges a language header; IndexPage and
 * PicturePage take the language as a flag and pick one of two constant text tables. The station
 * and gallery pages are mostly empty shells: their scripts find elements by id and fill them from
 * the JSON API, so ids, JSON keys and script have to change together. The picture page has no
 * script and carries its figures in the markup. Links are relative, so the pages do not depend on
 * being served from the root of a host.
 */
#include "web/page.h"

#include <cstdlib>

#include "web/json.h"

namespace morvane::web {

namespace {

// One language's wording. The tables below fill it by position, so a field added, removed or moved
// here must be changed at the same place in both tables; since the fields share one type, a swap
// compiles and merely shows the wrong words. The texts go into the markup without passing through
// Html, so a '<' or '&' in one would be read as HTML.
struct PageTexts {
  const char* lang;
  const char* title;
  const char* live;
  const char* waterfall;
  const char* status;
  const char* gallery;
  const char* more;
  const char* receiving;
  const char* searching;
  const char* waiting;  // "%1": the input
  const char* off;
  const char* frames;
  // The label says the count is out of ten, and the script adds " / 10" to the value as well.
  const char* syncs;
  const char* level;
  const char* snr;
  const char* offset;
  const char* clock;
  const char* receiver;
  const char* averaged;
  const char* size;
  const char* back;
  const char* none;
  const char* lost;
  // The gallery of every station.
  const char* gallery_title;
  const char* stations;
  const char* station;
  const char* state;
  const char* last_picture;
  const char* last_heard;
  const char* all_stations;
  // A state name like receiving or off: the gallery's script looks it up in T for a station's row.
  const char* offline;
  const char* gone;  // the gallery does not answer
};

// Used whenever Russian is not asked for, so it is also the fallback for other languages.
constexpr PageTexts kEnglish = {
    "en",      "Morvane station", "Live picture", "Waterfall", "Status",
    "Received pictures", "Older pictures", "receiving", "searching", "waiting for %1",
    "off",     "Frames",          "Syncs of 10",  "Level",     "SNR",
    "Offset",  "Clock",           "Receiver",     "Frames averaged", "Size",
    "All pictures", "No pictures yet", "The station does not answer; trying again",
    "Morvane gallery", "Stations", "Station", "State", "Last picture", "Last heard",
    "All stations", "offline", "The gallery does not answer; trying again"};

// Same order as kEnglish. The "%1" in the waiting text must stay as it is, because the scripts
// search for exactly that to put the input's name in, or to remove it in the gallery's rows.
constexpr PageTexts kRussian = {
    "ru",        "Станция Morvane", "Живой кадр", "Водопад", "Состояние",
    "Принятые кадры", "Более ранние", "приём", "поиск", "ожидание %1",
    "выключено", "Кадры",         "Синхро из 10", "Уровень", "С/Ш",
    "Сдвиг",     "Такт",          "Приёмник",   "Кадров в среднем", "Размер",
    "Все кадры", "Кадров пока нет", "Станция не отвечает, новая попытка",
    "Галерея Morvane", "Станции", "Станция", "Состояние", "Последний кадр", "Последний раз слышна",
    "Все станции", "не в сети", "Галерея не отвечает, новая попытка"};

// Makes text fit for element content and for attribute values in double quotes. A single quote is
// left alone, so the result does not suit an attribute written with single quotes. One pass over
// the source means an '&' that was just written is not escaped again: "a<b" gives "a&lt;b". UTF-8
// bytes pass through unchanged.
std::string Html(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Gives the scripts their wording as the object T. The keys receiving, searching, waiting, off and
// offline are matched against the state the API reports; a state without an entry is shown under
// its raw name. The result lands inside a script element, where HTML escapes are not decoded, so
// it is escaped for JSON alone and a text must not contain a closing script tag.
std::string TextsJson(const PageTexts& t) {
  const std::pair<const char*, const char*> pairs[] = {
      {"receiving", t.receiving}, {"searching", t.searching}, {"waiting", t.waiting},
      {"off", t.off},             {"none", t.none},           {"lost", t.lost},
      {"receiver", t.receiver},   {"averaged", t.averaged},   {"offset", t.offset},
      {"snr", t.snr},             {"size", t.size},           {"offline", t.offline}};
  std::string json = "{";
  for (const auto& [k, v] : pairs) {
    // A length above one means a pair already follows the brace, so a comma is needed first.
    if (json.size() > 1) json += ",";
    json += JsonString(k) + ":" + JsonString(v);
  }
  return json + "}";
}

// Shared by the station, gallery and picture pages, so a rule changed here shows on all three. The
// 4/3 ratio of #live matches its canvas of 160 by 120, and pixelated scaling keeps the small
// pictures sharp-edged when they are stretched. GalleryPage appends its table rules after this
// text, before the style element is closed.
constexpr const char* kStyle = R"(
*{box-sizing:border-box}
body{margin:0;font:15px/1.4 sans-serif;background:#1c1f22;color:#e6e6e6}
header{padding:8px 12px;background:#2a2e33;display:flex;gap:12px;align-items:baseline;flex-wrap:wrap}
header h1{font-size:18px;margin:0}
main{display:flex;flex-wrap:wrap;gap:12px;padding:12px}
section{background:#25292d;border-radius:6px;padding:10px;flex:1 1 320px;min-width:0}
h2{font-size:15px;margin:0 0 8px}
canvas{width:100%;image-rendering:pixelated;background:#000;display:block}
#live{aspect-ratio:4/3;max-width:480px}
#waterfall{height:160px}
dl{display:grid;grid-template-columns:auto 1fr;gap:2px 12px;margin:0}
dt{color:#9aa}dd{margin:0}
#state{font-weight:bold}
#gallery{display:grid;grid-template-columns:repeat(auto-fill,minmax(150px,1fr));gap:8px;flex-basis:100%}
.pic{background:#1c1f22;border-radius:4px;padding:4px;font-size:12px;color:#ccc;text-decoration:none}
.pic img{width:100%;image-rendering:pixelated;display:block}
button{margin-top:8px;padding:6px 12px}
#errors{color:#f88;white-space:pre-wrap}
a{color:#9cf}
)";

// The station page's behaviour. It draws live.png, fetches the status and the newest pictures
// once, then follows the event stream. Older pictures are asked for by the name of the last one
// shown rather than by a count, so pictures the stream puts on top meanwhile do not shift the next
// page. An answer shorter than the 50 asked for hides the button. A broken stream starts a
// three-second timer, and the notice appears only if the stream is still not open when it ends;
// opening cancels the timer.
constexpr const char* kScript = R"(
const errors = document.getElementById('errors');
function fail(text) { errors.textContent += text + '\n'; }
window.addEventListener('error', e => fail('error: ' + e.message));
window.addEventListener('unhandledrejection', e => fail('error: ' + e.reason));
const el = id => document.getElementById(id);
const live = el('live').getContext('2d');
const liveRow = live.createImageData(160, 1);
let lines = 0;
function fixed(v, d, unit) { return v === null || v === undefined ? '\u2014' : v.toFixed(d) + ' ' + unit; }
function spread(v, s, d, unit) {
  if (v === null || v === undefined) return '\u2014';
  return (v >= 0 ? '+' : '') + v.toFixed(d) + (s === null || s === undefined ? '' : ' \u00b1 ' + s.toFixed(d)) + ' ' + unit;
}
function showStatus(s) {
  let state = T[s.state] || s.state;
  state = state.replace('%1', s.input);
  el('state').textContent = state;
  el('state').dataset.state = s.state;
  el('frames').textContent = s.frames + ' (' + s.reception_frames + ')';
  el('syncs').textContent = s.syncs_of_10 + ' / 10';
  el('level').textContent = fixed(s.level_dbfs, 1, 'dBFS');
  el('snr').textContent = fixed(s.snr_db, 1, 'dB');
  el('offset').textContent = spread(s.offset_hz, s.offset_spread_hz, 1, 'Hz');
  el('clock').textContent = spread(s.clock_ppm, s.clock_spread_ppm, 0, 'ppm');
  el('receiver').textContent = s.receiver;
  el('callsign').textContent = s.callsign;
  el('version').textContent = 'Morvane ' + s.version;
}
function bytes(b64) {
  const raw = atob(b64), out = new Uint8Array(raw.length);
  for (let k = 0; k < raw.length; ++k) out[k] = raw.charCodeAt(k);
  return out;
}
function drawLine(y, px) {
  for (let x = 0; x < 160; ++x) {
    const v = px[x], o = 4 * x;
    liveRow.data[o] = liveRow.data[o + 1] = liveRow.data[o + 2] = v; liveRow.data[o + 3] = 255;
  }
  live.putImageData(liveRow, 0, y);
  el('live').dataset.lines = ++lines;
}
const wf = el('waterfall'), wfc = wf.getContext('2d');
function drawSpectrum(r) {
  const levels = bytes(r.levels), w = levels.length;
  if (wf.width !== w) { wf.width = w; wf.height = 160; }
  wfc.drawImage(wf, 0, 1);
  const row = wfc.createImageData(w, 1);
  for (let x = 0; x < w; ++x) {
    const v = levels[x], o = 4 * x;
    row.data[o] = Math.min(255, v * 2); row.data[o + 1] = v; row.data[o + 2] = 255 - v; row.data[o + 3] = 255;
  }
  for (const m of r.marks_hz) {
    const x = Math.round((m - r.low_hz) / (r.high_hz - r.low_hz) * (w - 1));
    if (x >= 0 && x < w) { const o = 4 * x; row.data[o] = row.data[o + 1] = row.data[o + 2] = 255; }
  }
  wfc.putImageData(row, 0, 0);
  wf.dataset.rows = (+(wf.dataset.rows || 0)) + 1;
}
function card(p) {
  const a = document.createElement('a');
  a.className = 'pic'; a.href = 'picture/' + p.name; a.dataset.name = p.name;
  const img = document.createElement('img');
  img.src = 'pictures/' + p.name; img.alt = p.name; img.width = 160; img.height = 120;
  const text = document.createElement('div');
  text.textContent = p.utc.replace('T', ' ') + ' \u00b7 ' + p.receiver + ' \u00b7 \u00d7' + p.frames +
      (p.snr_db === null ? '' : ' \u00b7 ' + p.snr_db.toFixed(1) + ' dB') +
      (p.offset_hz === null ? '' : ' \u00b7 ' + (p.offset_hz >= 0 ? '+' : '') + p.offset_hz.toFixed(1) + ' Hz');
  a.append(img, text);
  return a;
}
let oldest = '';
async function more() {
  const r = await fetch('api/pictures?limit=50' + (oldest ? '&before=' + encodeURIComponent(oldest) : ''));
  if (!r.ok) { fail('pictures: ' + r.status); return; }
  const list = await r.json();
  for (const p of list) el('gallery').append(card(p));
  if (list.length) oldest = list[list.length - 1].name;
  el('more').hidden = list.length < 50;
  el('none').hidden = el('gallery').children.length > 0;
}
el('more').addEventListener('click', more);
const img = new Image();
img.onload = () => live.drawImage(img, 0, 0);
img.src = 'live.png';
fetch('api/status').then(r => r.json()).then(showStatus).catch(e => fail('status: ' + e));
more().catch(e => fail('pictures: ' + e));
const events = new EventSource('api/events');
events.addEventListener('status', e => showStatus(JSON.parse(e.data)));
events.addEventListener('line', e => { const l = JSON.parse(e.data); drawLine(l.y, bytes(l.px)); });
events.addEventListener('spectrum', e => drawSpectrum(JSON.parse(e.data)));
events.addEventListener('frame', e => { el('live').dataset.frames = JSON.parse(e.data).frames; });
events.addEventListener('picture', e => {
  el('gallery').prepend(card(JSON.parse(e.data)));
  el('none').hidden = true;
});
// A stream the station ended is open again within its retry (2 s): only
// one that stays shut is said.
let lostCheck = 0;
events.onopen = () => { clearTimeout(lostCheck); lostCheck = 0; el('lost').hidden = true; };
events.onerror = () => {
  if (!lostCheck) lostCheck = setTimeout(() => {
    lostCheck = 0;
    if (events.readyState !== EventSource.OPEN) el('lost').hidden = false;
  }, 3000);
};
)";

// The gallery's page: a row per station, and the pictures of all or one.
constexpr const char* kGalleryScript = R"(
const errors = document.getElementById('errors');
function fail(text) { errors.textContent += text + '\n'; }
window.addEventListener('error', e => fail('error: ' + e.message));
window.addEventListener('unhandledrejection', e => fail('error: ' + e.reason));
const el = id => document.getElementById(id);
const filter = el('filter');
function card(p) {
  const a = document.createElement('a');
  a.className = 'pic'; a.href = 'picture/' + p.name; a.dataset.name = p.name; a.dataset.station = p.station;
  const img = document.createElement('img');
  img.src = 'pictures/' + p.name; img.alt = p.name; img.width = 160; img.height = 120;
  img.onload = () => { a.dataset.shown = img.naturalWidth + 'x' + img.naturalHeight; };
  const text = document.createElement('div');
  text.textContent = p.station + ' \u00b7 ' + p.utc.replace('T', ' ') + ' \u00b7 ' + p.receiver + ' \u00b7 \u00d7' + p.frames +
      (p.snr_db === null ? '' : ' \u00b7 ' + p.snr_db.toFixed(1) + ' dB');
  a.append(img, text);
  return a;
}
function showStations(list) {
  const body = el('stations');
  body.replaceChildren();
  for (const s of list) {
    const tr = document.createElement('tr');
    tr.dataset.callsign = s.callsign;
    const cells = [s.callsign, (T[s.state] || s.state || '\u2014').replace('%1', ''),
                   s.last_heard_utc ? s.last_heard_utc.replace('T', ' ') : '\u2014'];
    for (const c of cells) { const td = document.createElement('td'); td.textContent = c; tr.append(td); }
    const td = document.createElement('td');
    if (s.last_picture) {
      const a = document.createElement('a'), img = document.createElement('img');
      a.href = 'picture/' + s.last_picture; img.src = 'pictures/' + s.last_picture; img.alt = s.last_picture;
      img.width = 80; img.height = 60; a.append(img); td.append(a);
    } else td.textContent = '\u2014';
    tr.append(td);
    body.append(tr);
    if (![...filter.options].some(o => o.value === s.callsign)) {
      const o = document.createElement('option'); o.value = o.textContent = s.callsign; filter.append(o);
    }
  }
  el('stations').dataset.rows = list.length;
}
let oldest = '';
async function more() {
  const r = await fetch('api/pictures?limit=50' + (filter.value ? '&station=' + encodeURIComponent(filter.value) : '') +
                        (oldest ? '&before=' + encodeURIComponent(oldest) : ''));
  if (!r.ok) { fail('pictures: ' + r.status); return; }
  const list = await r.json();
  for (const p of list) el('gallery').append(card(p));
  if (list.length) oldest = list[list.length - 1].name;
  el('more').hidden = list.length < 50;
  el('none').hidden = el('gallery').children.length > 0;
}
el('more').addEventListener('click', more);
filter.addEventListener('change', () => {
  el('gallery').replaceChildren(); oldest = '';
  more().catch(e => fail('pictures: ' + e));
});
// Polled rather than streamed: a gallery of many stations is read by many
// browsers, and a row a few seconds late is no loss.
async function poll() {
  try {
    const r = await fetch('api/stations');
    if (!r.ok) throw r.status;
    showStations(await r.json());
    const first = el('gallery').firstElementChild;
    const p = await fetch('api/pictures?limit=50' + (filter.value ? '&station=' + encodeURIComponent(filter.value) : ''));
    if (!p.ok) throw p.status;
    const list = await p.json();
    const at = first ? list.findIndex(x => x.name === first.dataset.name) : list.length;
    if (at < 0) { el('gallery').replaceChildren(); oldest = ''; await more(); }
    else for (const x of list.slice(0, at).reverse()) el('gallery').prepend(card(x));
    el('none').hidden = el('gallery').children.length > 0;
    el('lost').hidden = true;
  } catch (e) {
    el('lost').hidden = false;
  }
}
more().then(poll).catch(e => fail('pictures: ' + e));
setInterval(poll, 3000);
)";

// The gallery page, whose script polls every three seconds. It looks for the topmost card in the
// newest 50 pictures and puts what precedes it on top, in reverse so that the newest ends up
// first: with D, C, B, A listed and B on top, C goes in and then D. If that card is not among the
// 50, the gallery is emptied and loaded again from the newest, since the gap cannot be filled.
// Changing the station filter also empties it and forgets the paging position, which belonged to
// the former selection.
std::string GalleryPage(const PageTexts& t) {
  // The leading std::string makes the chain a string concatenation; two character pointers cannot
  // be added. The filter's first option has an empty value, which the script takes as no station
  // parameter at all; the script adds the stations' own options as it learns of them, once per
  // call sign.
  return std::string("<!doctype html><html lang=\"") + t.lang +
         "\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
         "<title>" + t.gallery_title + "</title><style>" + kStyle +
         "table{border-collapse:collapse;width:100%}td,th{text-align:left;padding:2px 8px}"
         "td img{image-rendering:pixelated;display:block}"
         "</style></head><body><header><h1>" + t.gallery_title +
         "</h1><span id=\"lost\" hidden>" + t.gone + "</span></header><main>"
         "<section style=\"flex-basis:100%\"><h2>" + t.stations + "</h2><table><thead><tr><th>" +
         t.station + "</th><th>" + t.state + "</th><th>" + t.last_heard + "</th><th>" + t.last_picture +
         "</th></tr></thead><tbody id=\"stations\" data-rows=\"0\"></tbody></table></section>"
         "<section style=\"flex-basis:100%\"><h2>" + t.gallery +
         "</h2><select id=\"filter\"><option value=\"\">" + t.all_stations + "</option></select>"
         "<p id=\"none\" hidden>" + t.none + "</p><div id=\"gallery\"></div>"
         "<button id=\"more\" hidden>" + t.more + "</button></section></main>"
         "<pre id=\"errors\"></pre><script>const T=" + TextsJson(t) + ";" + kGalleryScript +
         "</script></body></html>";
}

}  // namespace

// Keeps the best weight seen for each of the two languages and compares them at the end. In the
// example below ru-RU has no weight and counts as 1, the later ru at 0.9 does not lower it, and en
// gets 0.8, so the answer is true. An empty header, or one naming neither language, leaves both at
// -1 and gives false, so English.
bool PrefersRussian(const std::string& accept_language) {
  // "ru-RU,ru;q=0.9,en;q=0.8": the language with the highest weight, the
  // first of equals.
  double ru = -1, en = -1;
  size_t at = 0;
  while (at < accept_language.size()) {
    size_t end = accept_language.find(',', at);
    // The last item has no comma after it; at then becomes size + 1, which ends the loop.
    if (end == std::string::npos) end = accept_language.size();
    std::string item = accept_language.substr(at, end - at);
    at = end + 1;
    // An item without a weight counts as 1, the highest.
    double q = 1;
    if (const size_t semi = item.find(';'); semi != std::string::npos) {
      if (const size_t eq = item.find("q=", semi); eq != std::string::npos)
        q = std::strtod(item.c_str() + eq + 2, nullptr);
      // The weight is cut off only after it has been read, leaving the bare language tag.
      item.resize(semi);
    }
    while (!item.empty() && item.front() == ' ') item.erase(0, 1);
    // The first two letters decide, so regional tags such as ru-RU and en-GB count as their
    // language.
    const std::string lang = item.substr(0, 2);
    if ((lang == "ru" || lang == "RU") && q > ru) ru = q;
    if ((lang == "en" || lang == "EN") && q > en) en = q;
  }
  return ru > en;
}

// The gallery flag selects a different document with its own script, not a variation of the
// station page. The station page is sent without figures: state, call sign and version stay blank
// until the first status arrives. Its script asks for addresses such as api/status relative to the
// page, so the page's own address has to end at the folder that holds them.
std::string IndexPage(bool russian, bool gallery) {
  const PageTexts& t = russian ? kRussian : kEnglish;
  if (gallery) return GalleryPage(t);
  // The script comes last in the body because it looks its elements up as it starts, and T is
  // defined ahead of it because the script reads it. The live canvas is 160 by 120 to fit the
  // script's 160-pixel lines and thumbnails; CSS alone enlarges it. The waterfall's 256 is a
  // starting width: the script resizes the canvas to the number of levels it receives, which
  // clears it, then for each spectrum shifts the picture down one row and draws the new one on
  // top. The empty-list note and the button start hidden until the first list has come.
  std::string page = std::string("<!doctype html><html lang=\"") + t.lang +
                     "\"><head><meta charset=\"utf-8\">"
                     "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
                     "<title>" + t.title + "</title><style>" + kStyle +
                     "</style></head><body><header><h1>" + t.title +
                     "</h1><span id=\"callsign\"></span><span id=\"version\"></span>"
                     "<span id=\"lost\" hidden>" + t.lost + "</span></header><main>"
                     "<section><h2>" + t.live +
                     "</h2><canvas id=\"live\" width=\"160\" height=\"120\" data-lines=\"0\"></canvas></section>"
                     "<section><h2>" + t.status + "</h2><dl>"
                     "<dt></dt><dd id=\"state\"></dd>"
                     "<dt>" + t.receiver + "</dt><dd id=\"receiver\"></dd>"
                     "<dt>" + t.frames + "</dt><dd id=\"frames\"></dd>"
                     "<dt>" + t.syncs + "</dt><dd id=\"syncs\"></dd>"
                     "<dt>" + t.level + "</dt><dd id=\"level\"></dd>"
                     "<dt>" + t.snr + "</dt><dd id=\"snr\"></dd>"
                     "<dt>" + t.offset + "</dt><dd id=\"offset\"></dd>"
                     "<dt>" + t.clock + "</dt><dd id=\"clock\"></dd></dl>"
                     "<h2 style=\"margin-top:10px\">" + t.waterfall +
                     "</h2><canvas id=\"waterfall\" width=\"256\" height=\"160\"></canvas></section>"
                     "<section style=\"flex-basis:100%\"><h2>" + t.gallery +
                     "</h2><p id=\"none\" hidden>" + t.none + "</p><div id=\"gallery\"></div>"
                     "<button id=\"more\" hidden>" + t.more + "</button></section></main>"
                     "<pre id=\"errors\"></pre><script>const T=" + TextsJson(t) + ";" + kScript +
                     "</script></body></html>";
  return page;
}

// Everything here is fixed when the page is built, so it shows the record as it was read for this
// request. The record's texts go through Html because they come from file names and picture data,
// unlike the wording from the tables.
std::string PicturePage(const PictureRecord& r, bool russian) {
  const PageTexts& t = russian ? kRussian : kEnglish;
  // The page is at /picture/DAY/FILE (the gallery's /picture/CALL/DAY/FILE):
  // a folder below the root for each part of the name.
  std::string up;
  // A name with one slash, "2026-12-23/100007Z.png", gives "../../": out of the day folder, then
  // out of picture/. With a call sign in front there are two slashes and three steps. The result
  // serves both as the link back to the index and as the prefix of the image's address.
  for (const char c : r.name)
    if (c == '/') up += "../";
  up += "../";
  // The UTC label is the same in both languages and so is not in the text tables.
  std::string rows = std::string("<dt>UTC</dt><dd>") + Html(r.utc) + "</dd><dt>" + t.receiver +
                     "</dt><dd>" + Html(r.receiver) + "</dd><dt>" + t.averaged + "</dt><dd>" +
                     std::to_string(r.frames) + "</dd>";
  // An unmeasured SNR or offset leaves its row out instead of showing null; the test for a value
  // also has to come before the offset is dereferenced for its sign.
  if (r.snr_db) rows += std::string("<dt>") + t.snr + "</dt><dd>" + JsonNumber(r.snr_db, 1) + " dB</dd>";
  if (r.offset_hz)
    rows += std::string("<dt>") + t.offset + "</dt><dd>" + (*r.offset_hz >= 0 ? "+" : "") +
            JsonNumber(r.offset_hz, 1) + " Hz</dd>";
  // The size has no such test: a record whose file size could not be read shows whatever
  // PictureRecord starts with.
  rows += std::string("<dt>") + t.size + "</dt><dd>" + std::to_string(r.bytes) + " B</dd>";
  // The name is used three times, in the title, the image address and the alternative text, each
  // time escaped. The image lies under pictures/ and the page itself under picture/, which is why
  // the address first climbs by up.
  return std::string("<!doctype html><html lang=\"") + t.lang +
         "\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\"><title>" +
         Html(r.name) + " \u2014 " + t.title + "</title><style>" + kStyle +
         "</style></head><body><header><h1>" + Html(r.utc) + "</h1><a href=\"" + up + "\">" + t.back +
         "</a></header><main><section><img src=\"" + up + "pictures/" + Html(r.name) +
         "\" alt=\"" + Html(r.name) +
         "\" style=\"width:100%;max-width:640px;image-rendering:pixelated\"></section><section><dl>" +
         rows + "</dl></section></main></body></html>";
}

}  // namespace morvane::web
