// A fake editor host under the real frontend library: window.__JUCE__ as the
// editor declares it (56 relays, the native functions), answering the library's
// messages like the C++ relays do (properties, then the value; values snapped to
// the parameter and echoed as 32-bit floats), with a log of everything the page
// sent. The page runs under Playwright's fake clock.
import { chromium } from "playwright-core";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { ARGS, GENEROUS_MS } from "./browser.mjs";
import { startServer } from "./server.mjs";
import { EDITOR_RELAY_ORDER, PARAMETERS } from "../../../web/src/generated/parameter-table.js";

// The editor relays every parameter but the interface size, by kind, in the
// order it declares them.
const RELAYED = EDITOR_RELAY_ORDER.map((id) => PARAMETERS.find((p) => p.id === id));

// [id, start, end, interval, skew, default]
export const SLIDERS = RELAYED.filter((p) => p.kind === "float").map((p) => [p.id, p.min, p.max, p.step, p.skew, p.def]);

// [id, default]
export const TOGGLES = RELAYED.filter((p) => p.kind === "bool").map((p) => [p.id, p.def]);

// [id, choices, default index]
export const COMBOS = RELAYED.filter((p) => p.kind === "choice").map((p) => [p.id, p.choices, p.def]);

// The value a parameter holds for v: clamped and snapped to its interval.
export function heldValue([, start, end, interval], v) {
    const c = Math.min(end, Math.max(start, v));
    if (!(interval > 0)) return c;
    return Math.min(end, Math.max(start, start + interval * Math.round((c - start) / interval)));
}

// Runs inside the page before anything else. opts: values (id -> host value,
// a choice index for combo boxes), silent (ids that never answer), answer
// ("now": in the same task as the request, before the page listens; "held":
// only when the test calls __fakeHost.flush()), valueFirst (combo ids whose value
// comes before their properties), noLibrary.
function hostMain(opts) {
    if (opts.noLibrary) {
        Object.defineProperty(window, "Juce", { get: () => undefined, set: () => {}, configurable: false });
        return;
    }
    const sliders = new Map(opts.sliders.map((r) => [r[0], r]));
    const toggles = new Map(opts.toggles.map((r) => [r[0], r]));
    const combos = new Map(opts.combos.map((r) => [r[0], r]));
    const values = {};
    for (const [id, , , , , d] of opts.sliders) values[id] = d;
    for (const [id, d] of opts.toggles) values[id] = d;
    for (const [id, , d] of opts.combos) values[id] = d;
    Object.assign(values, opts.values || {});
    const listeners = new Map();
    const queue = [];
    const host = { log: [], calls: [], values: values, requests: 0, queue: queue, answerMode: opts.answer || "now" };
    window.__fakeHost = host;

    const emit = (eventId, payload) => {
        const ls = listeners.get(eventId);
        if (!ls) return;
        for (const fn of Array.from(ls.values())) {
            try { fn(JSON.parse(JSON.stringify(payload))); } catch (e) { console.error(e); }
        }
    };
    const deliver = (fn) => {
        if (host.answerMode === "held") queue.push(fn);
        else queueMicrotask(fn);
    };
    host.flush = () => { while (queue.length) queue.shift()(); };
    host.send = (id, payload) => emit(idOf(id), payload);

    const kindOf = (id) => (sliders.has(id) ? "slider" : toggles.has(id) ? "toggle" : combos.has(id) ? "comboBox" : null);
    const idOf = (id) => "__juce__" + kindOf(id) + id;
    const snap = (r, v) => {
        const c = Math.min(r[2], Math.max(r[1], v));
        return r[3] > 0 ? Math.min(r[2], Math.max(r[1], r[1] + r[3] * Math.round((c - r[1]) / r[3]))) : c;
    };
    const propsOf = (id) => {
        if (sliders.has(id)) {
            const r = sliders.get(id);
            return { eventType: "propertiesChanged", start: r[1], end: r[2], skew: r[4], name: id, parameterIndex: 0, label: "", numSteps: 2147483647, interval: r[3] };
        }
        if (combos.has(id)) return { eventType: "propertiesChanged", name: id, parameterIndex: 0, choices: combos.get(id)[1] };
        return { eventType: "propertiesChanged", name: id, parameterIndex: 0 };
    };
    const wireValue = (id) => {
        const v = values[id];
        if (sliders.has(id)) return Math.fround(v);
        if (combos.has(id)) return Math.fround(v / (combos.get(id)[1].length - 1));
        return !!v;
    };
    const answer = (id) => {
        if ((opts.silent || []).includes(id)) return;
        const props = () => emit(idOf(id), propsOf(id));
        const value = () => emit(idOf(id), { eventType: "valueChanged", value: wireValue(id) });
        if ((opts.valueFirst || []).includes(id)) { value(); props(); } else { props(); value(); }
    };
    host.answer = answer;

    const store = presetStore(opts);
    host.store = store;
    // A state restore as the editor reports it: the restored values reach the
    // relays, the stored selection is the restored one, then the page is told.
    host.restoreState = (restored, selection) => {
        Object.assign(values, restored);
        for (const id of Object.keys(restored)) emit(idOf(id), { eventType: "valueChanged", value: wireValue(id) });
        store.selection = selection || { index: -1, name: "" };
        if (window.__VarloHostStateRestored) window.__VarloHostStateRestored();
    };

    const onMessage = (text) => {
        const { eventId, payload } = JSON.parse(text);
        if (eventId === "__juce__invoke") {
            host.calls.push([payload.name, payload.params]);
            const reply = () => emit("__juce__complete", { promiseId: payload.resultId, result: store.answer(payload.name, payload.params || []) });
            const delay = store.delays[payload.name];
            if (delay === null) return; // never answers
            if (delay > 0) setTimeout(reply, delay);
            else queueMicrotask(reply);
            return;
        }
        const m = /^__juce__(slider|toggle|comboBox)(.*)$/.exec(eventId);
        if (!m) return;
        const id = m[2];
        if (payload.eventType === "requestInitialUpdate") {
            host.requests++;
            deliver(() => answer(id));
        } else if (payload.eventType === "sliderDragStarted") {
            host.log.push(["begin", id]);
        } else if (payload.eventType === "sliderDragEnded") {
            host.log.push(["end", id]);
        } else if (payload.eventType === "valueChanged") {
            let v = payload.value;
            if (sliders.has(id)) v = snap(sliders.get(id), v);
            else if (combos.has(id)) v = Math.round(v * (combos.get(id)[1].length - 1));
            host.log.push(["value", id, payload.value]);
            values[id] = v;
            // the relay echoes what the parameter now holds
            queueMicrotask(() => emit(idOf(id), { eventType: "valueChanged", value: wireValue(id) }));
        }
    };

    const backend = {
        addEventListener(eventId, fn) {
            if (!listeners.has(eventId)) listeners.set(eventId, new Map());
            const key = Symbol("listener");
            listeners.get(eventId).set(key, fn);
            return [eventId, key];
        },
        removeEventListener(token) {
            const ls = Array.isArray(token) ? listeners.get(token[0]) : null;
            if (ls) ls.delete(token[1]);
        },
        emitEvent(eventId, payload) { onMessage(JSON.stringify({ eventId: eventId, payload: payload })); },
        emitByBackend(eventId, text) { emit(eventId, JSON.parse(text)); },
    };
    window.__JUCE__ = {
        postMessage: onMessage,
        backend: backend,
        initialisationData: {
            __juce__platform: ["linux"],
            __juce__functions: ["openExternalLink", "listUserPresets", "saveUserPreset", "deleteUserPreset", "getPresetSelection", "setPresetSelection"],
            __juce__registeredGlobalEventIds: [],
            __juce__sliders: opts.sliders.map((r) => r[0]),
            __juce__toggles: opts.toggles.map((r) => r[0]),
            __juce__comboBoxes: opts.combos.map((r) => r[0]),
        },
    };
}

// The host's native functions over an in-memory preset store: one "file" per name
// as the host names preset files (several names can share one), listed by first
// save with an overwrite keeping its place, and the instance's preset selection.
// opts: presets (records already stored, in list order), selection {index, name},
// delays (function name -> ms before it answers, null: never), refuse (names
// whose save fails), listAnswer (a raw answer of listUserPresets).
function presetStore(opts) {
    const fileName = (name) => {
        let out = "";
        for (const ch of Array.from(String(name))) {
            const c = ch.codePointAt(0);
            const keep = (c >= 48 && c <= 57) || (c >= 65 && c <= 90) || (c >= 97 && c <= 122) || ch === " " || ch === "-" || ch === "." || ch === "_";
            out += keep ? ch : "_";
        }
        out = out.trim();
        while (out.startsWith(".")) out = out.slice(1);
        while (out.endsWith(".")) out = out.slice(0, -1);
        if (out.length > 64) out = out.slice(0, 64).trim();
        return out === "" || out === "." || out === ".." ? null : out + ".json";
    };
    let stamp = 0;
    const store = {
        files: (opts.presets || []).map((r) => ({ file: fileName(r.name), stamp: ++stamp, record: r })),
        selection: opts.selection || { index: -1, name: "" },
        delays: opts.delays || {},
        refuse: opts.refuse || [],
        listAnswer: opts.listAnswer,
        fileName: fileName,
        list: () => store.files.slice().sort((a, b) => a.stamp - b.stamp || (a.file < b.file ? -1 : a.file > b.file ? 1 : 0)).map((f) => f.record),
    };
    const natives = {
        openExternalLink: () => true,
        listUserPresets: () => (store.listAnswer !== undefined ? store.listAnswer : JSON.stringify(store.list(), null, 2)),
        saveUserPreset: (args) => {
            if (args.length < 4) return false;
            const name = String(args[0]);
            const file = fileName(name);
            if (file === null || store.refuse.includes(name.trim())) return false;
            let snap;
            try { snap = JSON.parse(String(args[3])); } catch (e) { return false; }
            if (!snap || typeof snap !== "object" || Array.isArray(snap)) return false;
            const record = { name: name.trim(), author: String(args[1]), category: String(args[2]), snap: snap };
            const old = store.files.find((f) => f.file === file);
            if (old) old.record = record;
            else store.files.push({ file: file, stamp: ++stamp, record: record });
            return true;
        },
        deleteUserPreset: (args) => {
            const file = args.length > 0 ? fileName(String(args[0])) : null;
            const i = store.files.findIndex((f) => f.file === file);
            if (file === null || i < 0) return false;
            store.files.splice(i, 1);
            return true;
        },
        getPresetSelection: () => ({ index: store.selection.index, name: store.selection.name }),
        setPresetSelection: (args) => {
            const raw = args.length > 0 ? args[0] : -1;
            const index = typeof raw === "number" ? Math.trunc(raw) : (parseInt(raw, 10) || 0);
            store.selection = index < 0 ? { index: -1, name: "" } : { index: index, name: args.length > 1 ? String(args[1]) : "" };
            return true;
        },
    };
    store.answer = (name, args) => (natives[name] ? natives[name](args) : true);
    return store;
}

export async function openHostedPage(opts = {}) {
    const server = await startServer();
    const profile = mkdtempSync(join(tmpdir(), "varlo-chromium-"));
    let context = null;
    const close = async () => {
        await context?.close();
        await server.close();
        rmSync(profile, { recursive: true, force: true });
    };
    try {
        context = await chromium.launchPersistentContext(profile, {
            executablePath: "/usr/bin/chromium", headless: true, args: ARGS,
            viewport: { width: 1280, height: 943 }, reducedMotion: opts.reducedMotion || "reduce", timeout: GENEROUS_MS,
        });
        context.setDefaultTimeout(GENEROUS_MS);
        const page = context.pages()[0] || await context.newPage();
        const errors = [];
        page.on("pageerror", (e) => errors.push(String(e)));
        // Time moves only when a test runs the clock. Installed, the clock runs on
        // until it is paused, so it pauses a day on: a moment no machine reaches
        // first, however busy (the tests look at time differences only).
        await page.clock.install({ time: 0 });
        await page.clock.pauseAt(24 * 3600 * 1000);
        const hostOpts = { ...opts, sliders: SLIDERS, toggles: TOGGLES, combos: COMBOS };
        await page.addInitScript({ content: presetStore.toString() + "\n(" + hostMain.toString() + ")(" + JSON.stringify(hostOpts) + ");" });
        await page.goto(server.url, { waitUntil: "load" });
        await page.evaluate(() => document.fonts.ready);
        // the first animation frame sizes the canvas: 20 ms after the page's start
        await page.clock.runFor(20);
        return {
            page, errors, close,
            // the host's log since the last call
            takeLog: () => page.evaluate(() => { const l = window.__fakeHost.log.splice(0); return l; }),
            info: () => page.evaluate(() => ({ ...window.__VarloRestoreInfo, now: performance.now() })),
        };
    } catch (e) {
        // a failed start leaves no browser or server behind to keep the test run alive
        await close().catch(() => {});
        throw e;
    }
}
