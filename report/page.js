"use strict";
// The page's code. Every text from the files is put in with textContent and
// every link is made here from the report's own file:// address, so nothing
// in a name or a trace can become markup or code.
(function () {
  const ORDER = ["edited", "likely-edited", "no-evidence", "trace", "no-trace", "not-jpeg", "unreadable"];
  const LABELS = {
    "edited": "edited", "likely-edited": "likely edited", "no-evidence": "no evidence",
    "trace": "Photoshop found", "no-trace": "no trace", "not-jpeg": "not JPEG", "unreadable": "unreadable"
  };
  const CELL_WIDTH = 216;
  const CELL_HEIGHT = 280;
  const items = [];
  const kindCounts = new Map();
  const groupCounts = new Map();
  const state = { groups: new Set(), kinds: new Set(), search: "", sort: "name" };
  const live = new Map();
  let shown = [];
  let ui = null;
  let dirty = false;
  let refilter = true;
  let opened = null;

  function printable(text) {
    return String(text).replace(/[\u0000-\u001f\u007f-\u009f]/g, function (c) {
      const code = c.charCodeAt(0);
      if (c === "\n") return "\\n";
      if (c === "\r") return "\\r";
      if (c === "\t") return "\\t";
      const hex = function (n) { return "\\x" + n.toString(16).padStart(2, "0"); };
      return code >= 0x80 ? hex(0xc2) + hex(code) : hex(code);
    });
  }
  function hexOffset(n) {
    return typeof n === "number" ? "0x" + n.toString(16).toUpperCase() : "";
  }
  function groupOf(scan) {
    if (scan.readable === false) return "unreadable";
    if (scan.jpeg !== true) return "not-jpeg";
    const a = scan.assessment;
    if (a && typeof a === "object" && ORDER.indexOf(a["class"]) >= 0 && ORDER.indexOf(a["class"]) < 3) {
      return a["class"];
    }
    return scan.found === true ? "trace" : "no-trace";
  }
  function element(tag, className, text) {
    const made = document.createElement(tag);
    if (className) made.className = className;
    if (text !== undefined) made.textContent = text;
    return made;
  }

  function makeItem(scan, extra, index) {
    const kinds = new Set();
    if (Array.isArray(scan.traces)) {
      for (const trace of scan.traces) {
        if (trace && typeof trace.kind === "string") kinds.add(trace.kind);
      }
    }
    const name = typeof extra.name === "string" ? extra.name : printable(scan.path);
    return { scan: scan, extra: extra, index: index, group: groupOf(scan), kinds: kinds,
      name: name, key: name.toLowerCase(), size: typeof extra.size === "number" ? extra.size : -1 };
  }

  function setUp() {
    if (ui) return;
    ui = {
      grid: document.getElementById("grid"), counts: document.getElementById("counts"),
      kinds: document.getElementById("kinds"), search: document.getElementById("search"),
      sort: document.getElementById("sort"), shown: document.getElementById("shown"),
      empty: document.getElementById("empty"), detail: document.getElementById("detail"),
      box: document.getElementById("d-box"), dname: document.getElementById("d-name"),
      dbody: document.getElementById("d-body"), close: document.getElementById("d-close")
    };
    ui.search.addEventListener("input", function () {
      state.search = ui.search.value.toLowerCase();
      changed(true);
    });
    ui.sort.addEventListener("change", function () {
      state.sort = ui.sort.value;
      changed(true);
    });
    ui.grid.addEventListener("click", function (event) {
      const button = event.target.closest("button[data-index]");
      if (button) openDetail(items[Number(button.dataset.index)], button);
    });
    ui.close.addEventListener("click", closeDetail);
    ui.detail.addEventListener("click", function (event) {
      if (event.target === ui.detail) closeDetail();
    });
    document.addEventListener("keydown", function (event) {
      if (event.key === "Escape" && !ui.detail.hidden) closeDetail();
    });
    window.addEventListener("scroll", function () { changed(false); }, { passive: true });
    window.addEventListener("resize", function () { changed(false); });
  }

  function changed(again) {
    refilter = refilter || again;
    if (!dirty) {
      dirty = true;
      requestAnimationFrame(update);
    }
  }

  function matches(item) {
    if (state.groups.size > 0 && !state.groups.has(item.group)) return false;
    if (state.kinds.size > 0) {
      let any = false;
      for (const kind of state.kinds) {
        if (item.kinds.has(kind)) { any = true; break; }
      }
      if (!any) return false;
    }
    return state.search === "" || item.key.indexOf(state.search) >= 0;
  }

  function compare(a, b) {
    if (state.sort === "class") {
      const byClass = ORDER.indexOf(a.group) - ORDER.indexOf(b.group);
      if (byClass !== 0) return byClass;
    } else if (state.sort === "size") {
      if (a.size !== b.size) return b.size - a.size;
    }
    return a.key < b.key ? -1 : a.key > b.key ? 1 : a.index - b.index;
  }

  function chip(label, count, pressed, className, toggle) {
    const button = element("button", "chip " + className);
    button.type = "button";
    button.setAttribute("aria-pressed", pressed ? "true" : "false");
    button.appendChild(document.createTextNode(label));
    button.appendChild(element("span", "n", String(count)));
    button.addEventListener("click", toggle);
    return button;
  }

  function drawChips() {
    ui.counts.replaceChildren();
    for (const group of ORDER) {
      const count = groupCounts.get(group) || 0;
      if (count === 0) continue;
      const c = chip(LABELS[group], count, state.groups.has(group), "g-" + group, function () {
        if (state.groups.has(group)) state.groups.delete(group); else state.groups.add(group);
        drawChips();
        changed(true);
      });
      c.dataset.group = group;
      ui.counts.appendChild(c);
    }
    ui.kinds.replaceChildren();
    const kinds = Array.from(kindCounts.keys()).sort();
    if (kinds.length > 0) ui.kinds.appendChild(element("span", "", "Traces:"));
    for (const kind of kinds) {
      const c = chip(kind, kindCounts.get(kind), state.kinds.has(kind), "kind", function () {
        if (state.kinds.has(kind)) state.kinds.delete(kind); else state.kinds.add(kind);
        drawChips();
        changed(true);
      });
      c.dataset.kind = kind;
      ui.kinds.appendChild(c);
    }
  }

  function makeCell(item) {
    const cell = element("div", "cell g-" + item.group);
    cell.setAttribute("role", "listitem");
    const button = element("button");
    button.type = "button";
    button.dataset.index = String(item.index);
    const thumb = element("span", "thumb");
    if (typeof item.extra.thumb === "string") {
      const image = element("img", "o" + (item.extra.orientation || 1));
      image.alt = "";
      image.decoding = "async";
      image.src = "data:image/jpeg;base64," + item.extra.thumb;
      thumb.appendChild(image);
    } else {
      thumb.appendChild(element("span", "none", LABELS[item.group]));
    }
    button.appendChild(thumb);
    // The file's own name first: in a page of one tree, the folders repeat.
    const slash = item.name.lastIndexOf("/");
    const name = element("span", "name", slash >= 0 ? item.name.slice(slash + 1) : item.name);
    name.title = item.name;
    button.appendChild(name);
    button.appendChild(element("span", "folder", slash >= 0 ? item.name.slice(0, slash + 1) : ""));
    const verdict = element("span", "verdict");
    verdict.appendChild(element("span", "badge", LABELS[item.group]));
    if (typeof item.scan.score === "number") {
      verdict.appendChild(document.createTextNode(" score " + item.scan.score));
    }
    button.appendChild(verdict);
    cell.appendChild(button);
    return cell;
  }

  function update() {
    dirty = false;
    if (refilter) {
      refilter = false;
      // Cells of files still shown are kept and only moved: drawing a
      // thumbnail again costs its decode.
      shown = items.filter(matches).sort(compare);
      ui.shown.textContent = shown.length === items.length
        ? items.length + " files" : shown.length + " of " + items.length + " files shown";
      ui.empty.hidden = shown.length > 0 || items.length === 0;
    }
    // Only the rows in view and a few around them are in the document, so a
    // page of tens of thousands of files costs no more to draw than one
    // screen of them.
    const columns = Math.max(1, Math.floor(ui.grid.clientWidth / CELL_WIDTH));
    const rows = Math.ceil(shown.length / columns);
    ui.grid.style.height = rows * CELL_HEIGHT + "px";
    const top = ui.grid.getBoundingClientRect().top;
    const first = Math.max(0, Math.floor(-top / CELL_HEIGHT) - 2);
    const last = Math.min(rows - 1, Math.floor((window.innerHeight - top) / CELL_HEIGHT) + 2);
    const wanted = new Map();
    for (let row = first; row <= last; ++row) {
      for (let column = 0; column < columns; ++column) {
        const at = row * columns + column;
        if (at >= shown.length) break;
        wanted.set(shown[at], at);
      }
    }
    for (const [item, cell] of live) {
      if (!wanted.has(item)) {
        cell.remove();
        live.delete(item);
      }
    }
    for (const [item, at] of wanted) {
      let cell = live.get(item);
      if (!cell) {
        cell = makeCell(item);
        live.set(item, cell);
        ui.grid.appendChild(cell);
      }
      cell.style.transform = "translate(" + (at % columns) * CELL_WIDTH + "px," +
        Math.floor(at / columns) * CELL_HEIGHT + "px)";
    }
  }

  function definitions(list, pairs) {
    for (const [term, value] of pairs) {
      if (value === undefined || value === null || value === "") continue;
      list.appendChild(element("dt", "", term));
      const dd = element("dd");
      if (value instanceof Node) dd.appendChild(value); else dd.textContent = String(value);
      list.appendChild(dd);
    }
  }

  function table(id, heads, rows, title) {
    const part = document.createDocumentFragment();
    part.appendChild(element("h3", "", title + " (" + rows.length + ")"));
    const t = element("table");
    t.id = id;
    const head = element("tr");
    for (const h of heads) head.appendChild(element("th", "", h));
    t.appendChild(head);
    for (const row of rows) {
      const tr = element("tr");
      row.forEach(function (value, i) {
        tr.appendChild(element("td", heads[i] === "offset" || heads[i] === "size" ||
          heads[i] === "first hit" || heads[i] === "marker" ? "num" : "", value));
      });
      t.appendChild(tr);
    }
    part.appendChild(t);
    return part;
  }

  function traceRows(list) {
    return (Array.isArray(list) ? list : []).map(function (trace) {
      trace = trace && typeof trace === "object" ? trace : {};
      return [printable(trace.kind === undefined ? "" : trace.kind),
        printable(trace.where === undefined ? "" : trace.where),
        hexOffset(trace.offset), printable(trace.text === undefined ? "" : trace.text),
        trace.editor === true ? "an editor" : trace.editor === false ? "no editor" : ""];
    });
  }

  function openDetail(item, from) {
    opened = from || null;
    const scan = item.scan;
    const extra = item.extra;
    ui.box.className = "g-" + item.group;
    ui.dname.textContent = item.name;
    const body = ui.dbody;
    body.replaceChildren();
    if (typeof extra.thumb === "string") {
      const image = element("img", "o" + (extra.orientation || 1));
      image.alt = "";
      image.src = "data:image/jpeg;base64," + extra.thumb;
      body.appendChild(image);
    }
    const list = element("dl");
    let link = null;
    if (typeof extra.href === "string" && extra.href.indexOf("file:///") === 0) {
      link = element("a", "", extra.href);
      link.id = "d-link";
      link.href = extra.href;
    }
    let picture = "";
    if (extra.thumb_from === "exif") {
      picture = "the file's EXIF thumbnail, " + extra.thumb_width + " x " + extra.thumb_height;
    } else if (extra.thumb_from === "decoded") {
      picture = "decoded at 1/" + extra.thumb_scale + ", " + extra.thumb_width + " x " + extra.thumb_height;
    }
    if (extra.thumb_note) picture += (picture ? "; " : "") + printable(extra.thumb_note);
    definitions(list, [
      ["class", LABELS[item.group]],
      ["score", typeof scan.score === "number" ? scan.score + " of 100" : "none"],
      ["Photoshop found", typeof scan.found === "boolean" ? (scan.found ? "yes" : "no") : "not asked"],
      ["error", typeof scan.error === "string" ? printable(scan.error) : ""],
      ["size", item.size >= 0 ? item.size + " bytes" : ""],
      ["image", extra.image_width ? extra.image_width + " x " + extra.image_height : ""],
      ["thumbnail", picture],
      ["file", link]
    ]);
    body.appendChild(list);
    const a = scan.assessment;
    if (a && typeof a === "object") {
      body.appendChild(table("d-reasons", ["kind", "where", "offset", "text", "program"], traceRows(a.reasons),
        "Assessment " + printable(String(a["class"])) + ": reasons"));
    }
    if (Array.isArray(scan.traces)) {
      body.appendChild(table("d-traces", ["kind", "where", "offset", "text", "program"], traceRows(scan.traces), "Traces"));
    }
    if (Array.isArray(scan.segments)) {
      body.appendChild(table("d-segments", ["marker", "offset", "size", "first hit"],
        scan.segments.map(function (s) {
          s = s && typeof s === "object" ? s : {};
          return [printable(s.marker === undefined ? "" : s.marker), hexOffset(s.offset),
            typeof s.size === "number" ? String(s.size) : "", hexOffset(s.first_hit)];
        }), "Kept segments"));
    }
    ui.detail.hidden = false;
    ui.close.focus();
  }

  function closeDetail() {
    ui.detail.hidden = true;
    if (opened && opened.isConnected) opened.focus();
    opened = null;
  }

  function readBlock() {
    const block = document.currentScript.previousElementSibling;
    const list = JSON.parse(block.textContent);
    block.remove();
    return list;
  }

  window.TR = {
    add: function () {
      setUp();
      for (const [scan, extra] of readBlock()) {
        const item = makeItem(scan, extra, items.length);
        items.push(item);
        groupCounts.set(item.group, (groupCounts.get(item.group) || 0) + 1);
        for (const kind of item.kinds) kindCounts.set(kind, (kindCounts.get(kind) || 0) + 1);
      }
      drawChips();
      changed(true);
    },
    done: function () {
      setUp();
      const facts = JSON.parse(document.getElementById("tr-facts").textContent);
      document.getElementById("title").textContent = facts.title;
      document.getElementById("summary").textContent = facts.summary;
      let where = facts.paths.length > 0 ? "PATHs: " + facts.paths.join(", ") : "read from " + facts.source;
      if (facts.bad_lines > 0) where += "; " + facts.bad_lines + " input lines could not be read";
      document.getElementById("facts").textContent =
        "Made by " + facts.program + " at " + facts.made + "; " + where;
      drawChips();
      changed(true);
      window.TR.readyAt = performance.now();
      document.documentElement.dataset.ready = "true";
    },
    // For the tests and the benchmark: what the page holds and shows.
    files: function () { return items.length; },
    shown: function () { return shown.map(function (item) { return item.index; }); }
  };
})();
