// The face in Chromium: elements and texts, scaling, still boxes, fonts, the
// spectrum pipeline and the sample rate callback. Reduced motion: frames are drawn
// on demand only, so every check is deterministic.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { openPage, STILL_BOXES, nextFrame } from "./support/browser.mjs";
import { compareImages, decodePng, referenceDir, takeScreenshot, takeScreenshots } from "./support/screenshots.mjs";

let s;
before(async () => { s = await openPage(); });
after(async () => { await s?.close(); });

const INITIAL_TEXT = {
    presetPrev: "◀", presetNext: "▶", presetName: "Default", zoomOutBtn: "−", zoomInBtn: "+",
    typePrev: "◀", typeVal: "DIGITAL", typeNext: "▶", phasePrev: "◀", phaseVal: "NATURAL", phaseNext: "▶",
    deltaBtn: "DELTA", bypassBtn: "BYPASS", statusReadout: "BAND II — MID · 1.0 kHz · 0.0 dB",
    statusType: "TYPE DIGITAL", statusOs: "OS OFF", statusBypass: "BYPASSED", closeCreditsBtn: "CLOSE",
    closePresetManagerBtn: "CLOSE", presetSaveBtn: "SAVE", presetDeleteBtn: "DELETE", presetFactorySec: "FACTORY · 25 PRESETS",
    hpfOnBtn: "OFF", lpfOnBtn: "OFF", agcBtn: "AGC", agcModeVal: "AVG", hpfSlopeVal: "24 dB", lpfSlopeVal: "24 dB",
    hpfModeVal: "STEREO", lpfModeVal: "STEREO",
};
const PRESENT = ["scaler", "plugin", "brandCredits", "osSel", "bodyDim", "presetDisplay", "analyzer", "bands",
    "hpfCard", "lpfCard", "agcCard", "statusSolo", "statusOutWrap", "statusOut", "statusDeltaWrap", "creditsOverlay",
    "creditsTitle", "presetManagerOverlay", "presetNameInput", "presetAuthorInput", "outGainInput"];

test("every element is there with its initial text and state", async () => {
    const got = await s.page.evaluate(([texts, present]) => {
        const out = { texts: {}, missing: [] };
        for (const id of Object.keys(texts)) out.texts[id] = document.getElementById(id)?.textContent.trim() ?? null;
        for (const id of present) if (!document.getElementById(id)) out.missing.push(id);
        out.os = document.getElementById("osSel").value;
        out.osOptions = [...document.getElementById("osSel").options].map((o) => o.textContent);
        out.hidden = ["statusSolo", "statusOutWrap", "statusDeltaWrap", "statusBypass"].map((id) => document.getElementById(id).offsetParent === null);
        out.pressed = ["deltaBtn", "bypassBtn"].map((id) => document.getElementById(id).getAttribute("aria-pressed"));
        out.cards = [...document.querySelectorAll("#bands > section")].map((c) => c.querySelector(".bname").textContent + "/" + c.querySelector(".bsub").textContent);
        out.zoom = [document.getElementById("zoomOutBtn").disabled, document.getElementById("zoomInBtn").disabled];
        out.title = document.title;
        out.deleteDisabled = document.getElementById("presetDeleteBtn").disabled;
        out.ready = window.__VarloWebView.ready;
        const ids = [...document.querySelectorAll("[id]")].map((e) => e.id);
        out.duplicateIds = ids.filter((id, i) => ids.indexOf(id) !== i);
        out.juce = ["getSliderState", "getToggleState", "getComboBoxState", "getNativeFunction"].map((f) => typeof (window.Juce && window.Juce[f]));
        out.bridge = typeof window.__JUCE__.backend;
        return out;
    }, [INITIAL_TEXT, PRESENT]);
    assert.deepEqual(got.missing, []);
    assert.deepEqual(got.texts, INITIAL_TEXT);
    assert.equal(got.os, "OFF");
    assert.deepEqual(got.osOptions, ["OFF", "2x", "4x", "8x", "16x", "32x"]);
    assert.deepEqual(got.hidden, [true, true, true, true]);
    assert.deepEqual(got.pressed, ["false", "false"]);
    assert.deepEqual(got.cards, ["LOW/SUB / BASS", "MID/PRESENCE", "HIGH/AIR"]);
    assert.deepEqual(got.zoom, [true, false], "zoom starts at ±12: − disabled");
    assert.equal(got.title, "Varlo Pro");
    assert.equal(got.deleteDisabled, true);
    assert.equal(got.ready, true);
    assert.deepEqual(got.duplicateIds, []);
    assert.deepEqual(got.juce, ["function", "function", "function", "function"], "the frontend library publishes window.Juce");
    assert.equal(got.bridge, "object", "without a host the library stands in its own backend");
    assert.deepEqual(s.errors, []);
});

test("fit scales the face to the window", async () => {
    // Host windows of any shape and size, also below the editor's minimum.
    const sizes = [[1280, 943, 1], [640, 472, 0.5], [1920, 1080, 1080 / 943], [800, 943, 0.625], [2560, 1886, 2],
        [400, 300, 0.3125], [700, 1200, 700 / 1280], [1580, 535, 535 / 943]];
    for (const [w, h, scale] of sizes) {
        await s.page.setViewportSize({ width: w, height: h });
        // the resize event arrives asynchronously
        await s.page.waitForFunction(([ww, hh]) => window.innerWidth === ww && window.innerHeight === hh, [w, h]);
        await nextFrame(s.page);
        const r = await s.page.evaluate(() => {
            const b = document.getElementById("plugin").getBoundingClientRect();
            return { scale: window.__VarloTest.currentScale(), x: b.x, y: b.y, w: b.width, h: b.height };
        });
        assert.ok(Math.abs(r.scale - scale) < 1e-5, `${w}x${h}: ${r.scale}`);
        assert.ok(Math.abs(r.w - 1280 * scale) < 0.5 && Math.abs(r.h - 943 * scale) < 0.5, `${w}x${h} size`);
        assert.ok(Math.abs(r.x - (w - r.w) / 2) < 1 && Math.abs(r.y - (h - r.h) / 2) < 1, `${w}x${h} centred`);
    }
    const zero = await s.page.evaluate(() => {
        Object.defineProperty(window, "innerHeight", { value: 0, configurable: true });
        window.dispatchEvent(new Event("resize"));
        const scale = window.__VarloTest.currentScale();
        delete window.innerHeight;
        window.dispatchEvent(new Event("resize"));
        return scale;
    });
    assert.equal(zero, 1, "a window of zero height falls back to scale 1");
    await s.page.setViewportSize({ width: 1280, height: 943 });
});

// Rectangles of every box that shows, keyed by its place in the document: a box
// that appears (band 1's CUT field under PULTEC) is not a box that moved.
async function rects() {
    return s.page.evaluate((sel) => {
        const out = {};
        [...document.querySelectorAll(sel)].forEach((e, i) => {
            if (e.closest(".overlay") || e.offsetParent === null) return;
            const r = e.getBoundingClientRect();
            out[i + ":" + (e.id || e.className)] = [r.x, r.y, r.width, r.height].map((v) => v.toFixed(2)).join(",");
        });
        return out;
    }, STILL_BOXES);
}

function assertStill(now, base, what) {
    const common = Object.keys(base).filter((k) => k in now);
    assert.ok(common.length > 80, `${what}: ${common.length} boxes compared`);
    for (const k of common) assert.equal(now[k], base[k], `${what}: ${k}`);
}

async function setState(code) {
    await s.page.evaluate((c) => { const T = window.__VarloTest; new Function("T", c)(T); T.refresh(); }, code);
}

test("boxes stay still across state changes, hover and press", async () => {
    await setState("");
    const base = await rects();
    const changes = [
        'T.setType("PULTEC")', 'T.setType("ANALOG")', 'T.setType("API")',
        'T.setBand(0, {shape: "HIGH SHELF", mode: "SIDE"}); T.setBand(1, {shape: "LOW PASS"}); T.setBand(2, {shape: "NOTCH"})',
        'T.setType("PULTEC"); T.setBand(0, {shape: "LOW SHELF", gain: -11.9, cut: -12})',
        'T.setBand(1, {on: false}); T.setBand(2, {solo: true, dynOn: true})',
        'T.setPhase("MINIMUM"); T.setOs("32x")', 'T.setPhase("LINEAR"); T.setOs("16x")',
        'T.setFilter("hpf", {on: true, slope: 48, mode: "SIDE", q: 10, freq: 1000})',
        'T.setFilter("lpf", {on: true, slope: 12, mode: "MID", freq: 1000})',
        'T.setAgc(true); T.setOutGain(-24); T.setAgcMode("PEAK")',
        'T.setDelta(true)', 'T.setBypass(true)', 'T.setBypass(false); T.setDelta(false)',
        'T.setBand(0, {gain: -18, freq: 12345, q: 0.3}); T.setSelected(0)',
    ];
    for (const c of changes) {
        await setState(c);
        assertStill(await rects(), base, `after ${c}`);
    }
    const buttons = await s.page.evaluate(() => [...document.querySelectorAll("#plugin button:not(:disabled)")]
        .filter((b) => !b.closest(".overlay") && b.offsetParent !== null)
        .map((b) => { b.setAttribute("data-probe", "1"); return b.id || null; }).length);
    assert.ok(buttons > 30);
    for (let i = 0; i < buttons; i += 3) {
        const handle = (await s.page.$$("[data-probe]"))[i];
        const box = await handle.boundingBox();
        await s.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
        await s.page.mouse.down();
        const after = await handle.boundingBox();
        await s.page.mouse.up();
        assert.deepEqual(after, box, `button ${i} pressed`);
    }
    await s.page.keyboard.press("Escape");
    await s.page.mouse.move(1, 1);
});

test("keyboard and focus hygiene", async () => {
    await s.page.evaluate(() => {
        window.__clicks = 0;
        document.getElementById("deltaBtn").addEventListener("click", () => { window.__clicks++; });
        document.getElementById("deltaBtn").focus();
    });
    await s.page.keyboard.press(" ");
    assert.equal(await s.page.evaluate(() => window.__clicks), 0, "Space does not press a focused button");

    await s.page.click("#outGainInput");
    await s.page.keyboard.press("End");
    await s.page.keyboard.type(" x");
    assert.match(await s.page.$eval("#outGainInput", (e) => e.value), / x$/, "Space is typed into a text field");
    await s.page.evaluate(() => { document.getElementById("outGainInput").blur(); window.__VarloTest.refresh(); });

    await s.page.click("#zoomInBtn");
    assert.notEqual(await s.page.evaluate(() => document.activeElement && document.activeElement.id), "zoomInBtn", "a clicked button gives up focus");

    const menu = await s.page.evaluate(() => {
        const e = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
        document.getElementById("analyzer").dispatchEvent(e);
        return e.defaultPrevented;
    });
    assert.equal(menu, true, "no context menu");
});

test("fonts are served and loaded", async () => {
    const fonts = s.server.requests.filter((p) => p.startsWith("/fonts/")).sort();
    assert.deepEqual(fonts, ["/fonts/Rajdhani-Bold.ttf", "/fonts/Rajdhani-Medium.ttf", "/fonts/Rajdhani-Regular.ttf",
        "/fonts/Rajdhani-SemiBold.ttf", "/fonts/Unbounded-900.ttf"]);
    assert.ok(s.server.requests.every((p) => p === "/varlo-webview.html" || p.startsWith("/fonts/")), "nothing else requested");
    const loaded = await s.page.evaluate(() => [...document.fonts].filter((f) => f.status === "loaded").map((f) => f.family.replace(/"/g, "") + " " + f.weight).sort());
    assert.deepEqual(loaded, ["Rajdhani 400", "Rajdhani 500", "Rajdhani 600", "Rajdhani 700", "Unbounded 900"]);
    const used = await s.page.evaluate(() => [getComputedStyle(document.querySelector(".logo")).fontFamily, getComputedStyle(document.body).fontFamily]);
    assert.match(used[0], /^"?Unbounded/);
    assert.match(used[1], /^"?Rajdhani/);
});

test("reduced motion: no transitions, no frames unless asked", async () => {
    // the end of the open-restore draws one frame
    await s.page.waitForFunction(() => window.__VarloRestoreInfo.done);
    const r = await s.page.evaluate(async () => {
        const before = window.__VarloWebView.frames;
        for (let k = 0; k < 10; k++) await new Promise((res) => requestAnimationFrame(res));
        return { drawn: window.__VarloWebView.frames - before, transition: getComputedStyle(document.querySelector(".pill")).transitionDuration };
    });
    assert.equal(r.drawn, 0);
    assert.match(r.transition, /^0s(, 0s)*$/);
});

test("spectrum pipeline", async () => {
    const r = await s.page.evaluate(() => {
        const T = window.__VarloTest, wv = window.__VarloWebView;
        const out = {};
        T.drawFrame(0);
        out.demoDots = T.lastDotCount();
        out.framesBefore = wv.spectrumFrames;
        window.__VarloSetSpectrum(new Array(56).fill(-120));
        T.drawFrame(0);
        out.silentDots = T.lastDotCount();
        const spike = new Array(56).fill(-120);
        spike[22] = -10;
        window.__VarloSetSpectrum(spike);
        T.drawFrame(0);
        out.spike = T.getSpectrum();
        out.spikeDots = T.lastDotCount();
        window.__VarloSetSpectrum(new Array(55).fill(0));
        window.__VarloSetSpectrum(new Array(57).fill(0));
        window.__VarloSetSpectrum("x");
        out.kept = window.__VarloRealSpectrum[22];
        out.framesAfter = wv.spectrumFrames;
        window.__VarloSetSpectrum(new Array(56).fill(6));
        T.drawFrame(0);
        out.fullDots = T.lastDotCount();
        out.size = T.canvasSize();
        return out;
    });
    assert.ok(r.demoDots > 100, "the demo spectrum shows before the first frame");
    assert.equal(r.silentDots, 0, "-120 everywhere draws nothing");
    const { specDb, dispSpecDb } = r.spike;
    assert.ok(Math.abs(specDb[38] + 10) < 1e-9, "bin 38 sits on frame value 22");
    const at = (j) => specDb[Math.min(95, Math.max(0, j))];
    for (let i = 0; i < 96; i++) {
        const k = (at(i - 2) + 4 * at(i - 1) + 6 * at(i) + 4 * at(i + 1) + at(i + 2)) / 16;
        assert.ok(Math.abs(dispSpecDb[i] - k) < 1e-9, `bin ${i} is the 1-4-6-4-1 blend`);
    }
    assert.ok(dispSpecDb[38] < specDb[38] && dispSpecDb[36] > specDb[36], "the spike spreads to its neighbours");
    assert.ok(r.spikeDots > 0 && r.spikeDots < 60);
    assert.equal(r.framesAfter, r.framesBefore + 2, "arrays of 55 or 57 values are ignored");
    assert.equal(r.kept, -10);
    const rows = Math.floor(((r.size.H - 30) - 36) / 7);
    assert.ok(r.fullDots >= 96 * rows, "+6 dBFS fills every column to the plot top");
});

test("dynamics estimate settles on the level over the threshold", async () => {
    const r = await s.page.evaluate(() => {
        const T = window.__VarloTest;
        T.setBand(1, { on: true, shape: "BELL", dynOn: true, dynThr: -20, dynRange: -6, dynAtk: 5, dynRel: 50 });
        const settle = (level) => {
            window.__VarloSetSpectrum(new Array(56).fill(level));
            for (let i = 0; i < 200; i++) T.drawFrame(0);
            return [T.getBands()[1].dynCur, document.getElementById("band2Gr").textContent];
        };
        const out = [settle(-8), settle(-14), settle(-40)];
        T.setBand(1, { dynOn: false });
        T.refresh();
        return out;
    });
    assert.ok(Math.abs(r[0][0] + 6) < 1e-3, `-8 dBFS: ${r[0][0]}`);
    assert.equal(r[0][1], "\u22126.0 dB");
    assert.ok(Math.abs(r[1][0] + 3) < 1e-3, `-14 dBFS: ${r[1][0]}`);
    assert.equal(r[2][0], 0, "below the threshold it returns to 0");
});

test("canvas size in design pixels, never narrower than 300", async () => {
    const r = await s.page.evaluate(() => {
        const T = window.__VarloTest, c = document.getElementById("analyzer");
        const normal = T.canvasSize();
        c.style.width = "200px";
        window.dispatchEvent(new Event("resize"));
        const narrow = T.canvasSize();
        const backing = c.width;
        c.style.width = "";
        window.dispatchEvent(new Event("resize"));
        return { normal, narrow, backing, rect: document.querySelector(".screen").getBoundingClientRect().width };
    });
    assert.ok(Math.abs(r.normal.W - (r.rect - 2)) < 0.5, `canvas ${r.normal.W} fills the screen ${r.rect}`);
    assert.equal(r.narrow.W, 300);
    assert.equal(r.backing, 300);
});

test("sample rate callback takes positive numbers only", async () => {
    const r = await s.page.evaluate(() => {
        const T = window.__VarloTest, out = [T.getFs()];
        for (const v of [0, -44100, "96000", NaN, null, Infinity]) { window.__VarloSetSampleRate(v); out.push(T.getFs()); }
        T.setBand(2, { on: true, shape: "HIGH SHELF", gain: 9, freq: 16000 });
        T.setAgc(true);
        T.setAgcMode("PEAK");
        const before = T.getAgcComp(), frames = window.__VarloWebView.frames;
        window.__VarloSetSampleRate(44100);
        out.push(T.getFs());
        const redrawn = window.__VarloWebView.frames - frames, after = T.getAgcComp();
        window.__VarloSetSampleRate(48000);
        T.setBand(2, { shape: "BELL", gain: 0, freq: 8000 });
        T.setAgc(false);
        T.setAgcMode("AVG");
        T.refresh();
        return { out, redrawn, changed: before !== after };
    });
    assert.deepEqual(r.out, [48000, 48000, 48000, 48000, 48000, 48000, 48000, 44100]);
    assert.equal(r.redrawn, 1, "a new rate draws one frame");
    assert.ok(r.changed, "the compensation follows the new rate");
});

test("preset names are shown as text, never as markup", async () => {
    const r = await s.page.evaluate(() => {
        const T = window.__VarloTest, evil = '<img src=x onerror="window.__pwned=1"><b>Bold</b>';
        T.showPresetName(evil);
        T.presetRow("U1", evil, evil);
        const row = document.querySelector("#presetUserList .pm-item");
        const out = { shown: document.getElementById("presetName").textContent, tags: document.querySelectorAll("#presetName *, #presetUserList img, #presetUserList b").length, row: row.textContent, pwned: !!window.__pwned };
        T.showPresetName("Default");
        document.getElementById("presetUserList").textContent = "";
        return out;
    });
    assert.equal(r.shown, '<img src=x onerror="window.__pwned=1"><b>Bold</b>');
    assert.equal(r.tags, 0);
    assert.equal(r.pwned, false);
    assert.ok(r.row.startsWith("U1<img"));
});

test("screenshots of the default face, PULTEC and bypass match their references", async () => {
    // Outputs go outside the build tree; a failing comparison leaves them there to look at.
    const dir = join(tmpdir(), "varlo-page-screenshots");
    mkdirSync(dir, { recursive: true });
    const failures = [];
    for (const { name, png } of await takeScreenshots(s.page)) {
        writeFileSync(join(dir, name), png);
        const reference = join(referenceDir, name);
        if (!existsSync(reference)) {
            failures.push(`${name}: no reference (run npm run update:screenshots after an intended change)`);
            continue;
        }
        const result = compareImages(decodePng(png), decodePng(readFileSync(reference)));
        if (!result.ok) failures.push(`${name}: ${result.why}; see ${join(dir, name)}`);
    }
    assert.deepEqual(failures, []);
    assert.deepEqual(s.errors, []);
});

test("the screenshot comparison sees a changed face", async () => {
    const reference = decodePng(readFileSync(join(referenceDir, "default-1280x943.png")));
    const changed = decodePng(await takeScreenshot(s.page, [1280, 943], 'T.setType("PULTEC")'));
    assert.equal(compareImages(changed, reference).ok, false, "another type must not pass for the default face");
});
