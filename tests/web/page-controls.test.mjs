// Every control of the face in Chromium, on the page alone (no host): value
// fields, steppers, cards, zoom, node drag / wheel / right click / auto-listen,
// bypass, credits links and the status bar. Reduced motion, scale 1.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { openPage } from "./support/browser.mjs";
import { openHostedPage } from "./support/fake-host.mjs";
import { dragBy, nodePoint } from "./support/pointer.mjs";

let s;
before(async () => { s = await openPage(); });
after(async () => { await s?.close(); });

async function fresh() {
    await s.page.reload({ waitUntil: "load" });
    await s.page.waitForFunction(() => window.__VarloLoadMarks && window.__VarloLoadMarks.tInitEnd !== undefined);
    await s.page.evaluate(() => document.fonts.ready);
    return s.page;
}

const E = (page, fn, arg) => page.evaluate(fn, arg);
const bandsOf = (page) => E(page, () => window.__VarloTest.getBands());
const val = (page, id) => E(page, (id) => document.getElementById(id).value, id);
const text = (page, id) => E(page, (id) => document.getElementById(id).textContent, id);
const setBand = (page, i, props) => E(page, ([i, props]) => { window.__VarloTest.setBand(i, props); window.__VarloTest.syncBand(i); }, [i, props]);

test("value fields: drag spans, the 2 pixel threshold, typing, click and leave", async () => {
    const p = await fresh();
    await dragBy(p, "#band2Gain", 0, -160);
    assert.equal((await bandsOf(p))[1].gain, 18, "36 dB per 160 pixels, clamped to +18");
    assert.equal(await val(p, "band2Gain"), "+18.0 dB");
    await setBand(p, 1, { freq: 20 });
    await dragBy(p, "#band2Freq", 0, -220);
    assert.ok(Math.abs((await bandsOf(p))[1].freq - 20000) < 1e-6, "20 Hz to 20 kHz in 220 pixels");

    await setBand(p, 2, { gain: 0 });
    await dragBy(p, "#band3Gain", 0, -2, 2);
    assert.equal((await bandsOf(p))[2].gain, 0, "2 pixels is a click");
    assert.deepEqual(await E(p, () => { const a = document.activeElement; return [a.id, a.selectionStart, a.selectionEnd, a.value.length]; }), ["band3Gain", 0, 6, 6]);
    // a refresh while typing leaves the typed text
    await p.keyboard.type("-4");
    await E(p, () => window.__VarloTest.syncBand(2));
    assert.equal(await val(p, "band3Gain"), "-4");
    await p.keyboard.press("Enter");
    assert.equal((await bandsOf(p))[2].gain, -4);
    await dragBy(p, "#band3Gain", 0, -3, 3);
    assert.equal((await bandsOf(p))[2].gain, -3.3, "3 pixels drag: +0.675, rounded to 0.1");

    // [field, typed, read, expected]; a comma groups thousands
    const rows = [
        ["band1Gain", "\u22123", (st) => st.bands[0].gain, -3], ["band1Gain", "+25", (st) => st.bands[0].gain, 18],
        ["band1Gain", "-1,5", (st) => st.bands[0].gain, -15],
        ["band1Freq", "1,500 Hz", (st) => st.bands[0].freq, 1500], ["band1Freq", "1,5k", (st) => st.bands[0].freq, 15000],
        ["band1Freq", "2 kHz", (st) => st.bands[0].freq, 2000], ["band1Freq", "30000", (st) => st.bands[0].freq, 20000],
        ["band1Freq", "abc", (st) => st.bands[0].freq, 20000], ["band1Q", "0.456", (st) => st.bands[0].q, 0.46],
        ["band1Q", "0,456", (st) => st.bands[0].q, 10], ["band1Q", "50", (st) => st.bands[0].q, 10],
        ["lpfFreqInput", "18,000", (st) => st.lpf.freq, 18000], ["hpfFreqInput", "1,000 Hz", (st) => st.hpf.freq, 1000],
    ];
    for (const [id, typed, read, want] of rows) {
        await dragBy(p, "#" + id, 0, 0, 1);
        await p.keyboard.press("Control+A");
        await p.keyboard.type(typed);
        await p.keyboard.press("Enter");
        assert.equal(read(await E(p, () => window.__VarloGetState())), want, `${id} "${typed}"`);
    }
    assert.equal(await val(p, "band1Freq"), "20.0 kHz", "text that does not parse shows the value again");
    assert.equal(await val(p, "lpfFreqInput"), "18.0 kHz");
    await E(p, () => window.__VarloTest.setFilter("lpf", { on: false }));
    await dragBy(p, "#hpfFreqInput", 0, 0, 1);
    await p.keyboard.press("Control+A");
    await p.keyboard.type("5");
    await p.keyboard.press("Enter");
    assert.deepEqual(await E(p, () => window.__VarloGetState().hpf), { on: true, freq: 10, q: 0.71, slope: 24, mode: "STEREO" }, "no host: the page range");

    // click in and leave: an off band, the LPF and a rounded frequency stay as they are
    await setBand(p, 1, { on: false, freq: 1234 });
    for (const id of ["band2Freq", "band2Gain", "band2Q", "lpfFreqInput", "outGainInput"]) {
        await dragBy(p, "#" + id, 0, 0, 1);
        await p.mouse.click(5, 900);
    }
    const b2 = (await bandsOf(p))[1];
    assert.deepEqual([b2.on, b2.freq, b2.gain, b2.q], [false, 1234, 18, 1]);
    assert.deepEqual(await E(p, () => window.__VarloGetState().lpf.on), false);
    assert.equal(await val(p, "band2Freq"), "1.23 kHz");
});

test("steppers wrap and keep their widths", async () => {
    const p = await fresh();
    // Each value box is as wide as its widest entry in its own font (letter
    // spacing, padding and 2 px added), never below its floor; the preset box
    // fits the widest factory name with its caret and margins.
    const widths = await E(p, () => {
        const ctx = document.createElement("canvas").getContext("2d");
        const widest = (e, texts) => {
            const cs = getComputedStyle(e);
            ctx.font = [cs.fontStyle, cs.fontWeight, cs.fontSize, cs.fontFamily].join(" ");
            const ls = parseFloat(cs.letterSpacing) || 0;
            return { cs, w: Math.max(...texts.map((t) => ctx.measureText(t).width + ls * t.length)) };
        };
        const shapes = ["BELL", "LOW SHELF", "HIGH SHELF", "NOTCH", "LOW PASS", "HIGH PASS"], modes = ["STEREO", "MID", "SIDE"];
        const rows = [["typeVal", ["DIGITAL", "ANALOG", "PULTEC", "SSL", "NEVE", "API"], ""], ["phaseVal", ["MINIMUM", "NATURAL", "LINEAR"], ""],
            ["band2ShapeVal", shapes, ""], ["band2ModeVal", modes, ""], ["lpfModeVal", modes, ""], ["lpfSlopeVal", [12, 24, 48], " dB"],
            ["agcModeVal", ["AVG", "PEAK"], ""]];
        const out = {};
        for (const [id, list, suffix] of rows) {
            const e = document.getElementById(id);
            const { cs, w } = widest(e, list.map((x) => String(x) + suffix));
            out[id] = [e.getBoundingClientRect().width, Math.ceil(w + parseFloat(cs.paddingLeft) + parseFloat(cs.paddingRight) + 2)];
        }
        const d = document.getElementById("presetDisplay");
        out.presetDisplay = [d.getBoundingClientRect().width, Math.ceil(widest(d, window.__VarloPresets.factory()).w + 63)];
        return out;
    });
    const floors = { typeVal: 78, phaseVal: 108, band2ShapeVal: 58, band2ModeVal: 58, lpfModeVal: 58, lpfSlopeVal: 58, agcModeVal: 0, presetDisplay: 0 };
    for (const [id, [shown, measured]] of Object.entries(widths)) assert.equal(shown, Math.max(measured, floors[id]), id);
    // before its first measure the preset box is 264 px; no value box has a width of the style sheet's own
    const sheet = await E(p, () => {
        const rules = [...document.styleSheets].flatMap((sh) => [...sh.cssRules]).filter((r) => r.style);
        const preset = rules.find((r) => r.selectorText === "#presetDisplay").style;
        return { preset: [preset.width, preset.minWidth, preset.maxWidth],
            valueWidths: rules.filter((r) => /step-val|Val\b/.test(r.selectorText) && (r.style.width || r.style.maxWidth)).map((r) => r.selectorText) };
    });
    assert.deepEqual(sheet, { preset: ["264px", "264px", "264px"], valueWidths: [] });
    await p.click("#typePrev");
    assert.equal(await text(p, "typeVal"), "API");
    await p.click("#typeNext");
    assert.equal(await text(p, "typeVal"), "DIGITAL");
    await p.click("#band2ModePrev");
    assert.equal((await bandsOf(p))[1].mode, "SIDE");
    await p.click("#hpfSlopeNext");
    await p.click("#hpfSlopeNext");
    assert.equal(await text(p, "hpfSlopeVal"), "12 dB");
    assert.equal(await E(p, () => window.__VarloGetState().hpf.slope), 12);

    const boxes = () => E(p, () => [...document.querySelectorAll(".stepper")].map((st) => {
        const r = st.getBoundingClientRect(), v = st.querySelector(".step-val, #presetDisplay").getBoundingClientRect();
        return [r.x, r.width, v.width].map((n) => n.toFixed(2)).join(",");
    }));
    const start = await boxes();
    for (const [btn, n] of [["typeNext", 6], ["phaseNext", 3], ["band1ShapeNext", 6], ["band3ModeNext", 3], ["lpfSlopeNext", 3], ["agcModeNext", 2]]) {
        for (let k = 0; k < n; k++) {
            await p.click("#" + btn);
            assert.deepEqual(await boxes(), start, `${btn} step ${k}`);
        }
    }
});

test("cards: EQ type, solo and shape", async () => {
    const p = await fresh();
    const cutShown = () => E(p, () => getComputedStyle(document.getElementById("band1Cut").closest(".cut")).display !== "none");
    await E(p, () => window.__VarloTest.setBand(0, { cut: -4 }));
    for (let k = 0; k < 2; k++) await p.click("#typeNext");
    assert.equal(await text(p, "typeVal"), "PULTEC");
    assert.equal(await cutShown(), true);
    assert.equal(await val(p, "band1Cut"), "\u22124.0 dB");
    assert.deepEqual(await E(p, () => [...document.querySelectorAll("#bands .flabel")].filter((l) => /BOOST|GAIN/.test(l.textContent)).map((l) => l.textContent)), ["BOOST", "BOOST", "BOOST"]);
    await p.click("#typeNext");
    assert.equal(await cutShown(), false);
    assert.equal((await bandsOf(p))[0].cut, -4, "hidden, kept");

    await p.click("#band1Solo");
    await setBand(p, 1, { on: false });
    await p.click("#band2Solo");
    let b = await bandsOf(p);
    assert.deepEqual(b.map((x) => [x.solo, x.on]), [[false, true], [true, true], [false, true]], "band 1 gives way; the off band 2 plays");
    assert.equal(await text(p, "statusSolo"), "SOLO MID");
    assert.deepEqual(await E(p, () => [...document.querySelectorAll("#bands > section")].map((c) => c.classList.contains("solo-dim"))), [true, false, true]);
    await p.click("#band2Solo");
    b = await bandsOf(p);
    assert.deepEqual(b.map((x) => [x.solo, x.on]), [[false, true], [false, false], [false, true]], "unsolo: off again");

    for (let k = 0; k < 4; k++) await p.click("#band3ShapeNext");
    assert.equal((await bandsOf(p))[2].shape, "LOW PASS");
    assert.deepEqual(await E(p, () => [document.getElementById("band3Gain").disabled, document.getElementById("band3Dyn").disabled]), [true, true]);
    await p.click("#band3ShapePrev");
    assert.deepEqual(await E(p, () => [document.getElementById("band3Gain").disabled, document.getElementById("band3Gain").classList.contains("pass-off")]), [false, true], "NOTCH: enabled, muted");
});

test("zoom ladder", async () => {
    const p = await fresh();
    const range = () => E(p, () => [window.__VarloTest.dbLo(), window.__VarloTest.dbHi(), document.getElementById("zoomInBtn").disabled, document.getElementById("zoomOutBtn").disabled]);
    assert.deepEqual(await range(), [-12, 12, false, true]);
    const seen = [];
    for (let k = 0; k < 3; k++) { await p.click("#zoomInBtn"); seen.push(await range()); }
    assert.deepEqual(seen, [[-6, 6, false, false], [-3, 3, false, false], [-1.5, 1.5, true, false]]);
    for (let k = 0; k < 3; k++) await p.click("#zoomOutBtn");
    assert.deepEqual(await range(), [-12, 12, false, true]);
});

async function dragNode(p, i, to, steps = 5) {
    const [x, y] = await nodePoint(p, i);
    await p.mouse.move(x, y);
    await p.mouse.down();
    await p.mouse.move(to[0], to[1], { steps });
    await p.mouse.up();
}

test("node drag: the curve reaches the pointer's level", async () => {
    const p = await fresh();
    for (let k = 0; k < 2; k++) await p.click("#zoomInBtn");
    const top = await E(p, () => document.getElementById("analyzer").getBoundingClientRect().top + 10);
    const [x2] = await nodePoint(p, 1);
    await dragNode(p, 1, [x2, top]);
    assert.equal((await bandsOf(p))[1].gain, 3, "±3 zoom, dragged above the plot: +3.0 dB");
    for (let k = 0; k < 2; k++) await p.click("#zoomOutBtn");

    await setBand(p, 0, { gain: 6 });
    await setBand(p, 2, { gain: -4, freq: 3000 });
    await E(p, () => { window.__VarloTest.setFilter("hpf", { on: true, freq: 40 }); });
    for (const [f, target] of [[2000, 7.5], [500, -4.5], [150, 9], [1000, 0]]) {
        const to = await E(p, ([f, t]) => {
            const T = window.__VarloTest, r = document.getElementById("analyzer").getBoundingClientRect();
            return [r.left + T.freqToX(f), r.top + T.dbToY(t)];
        }, [f, target]);
        await dragNode(p, 1, to);
        const got = await E(p, () => { const b = window.__VarloTest.getBands()[1]; return [b.freq, window.__VarloTest.totalDb(b.freq)]; });
        assert.ok(Math.abs(got[0] - f) / f < 0.01, `frequency ${got[0]} for ${f}`);
        assert.ok(Math.abs(got[1] - target) <= 0.1, `${f} Hz: curve ${got[1]} for ${target}`);
    }
    // a pass shape moves only in frequency
    await setBand(p, 2, { shape: "LOW PASS", gain: 2 });
    const [x3, y3] = await nodePoint(p, 2);
    await dragNode(p, 2, [x3 + 40, y3 + 60]);
    assert.equal((await bandsOf(p))[2].gain, 2);
});

test("wheel: up, down, nothing for zero, whole notches; right click solos", async () => {
    const p = await fresh();
    const wheel = (i, deltaY, deltaMode = 0) => E(p, async ([i, deltaY, deltaMode]) => {
        const T = window.__VarloTest, b = T.getBands()[i], c = document.getElementById("analyzer"), r = c.getBoundingClientRect();
        const ev = new WheelEvent("wheel", { deltaY, deltaMode, clientX: r.left + T.freqToX(b.freq), clientY: r.top + T.dbToY(T.totalDb(b.freq)), bubbles: true, cancelable: true });
        c.dispatchEvent(ev);
        return [T.getBands()[i].q, ev.defaultPrevented];
    }, [i, deltaY, deltaMode]);
    assert.deepEqual(await wheel(1, -100), [1.12, true]);
    assert.ok(Math.abs((await wheel(1, 100))[0] - 1.12 * 0.89) < 1e-12);
    const q = (await bandsOf(p))[1].q;
    assert.deepEqual(await wheel(1, 0), [q, true], "zero changes nothing");
    for (let k = 0; k < 3; k++) assert.equal((await wheel(1, -30))[0], q, "a touchpad's small deltas wait");
    assert.ok(Math.abs((await wheel(1, -10))[0] - q * 1.12) < 1e-12, "and add up to one notch");
    assert.ok(Math.abs((await wheel(1, -3, 1))[0] - q * 1.12 * 1.12) < 1e-12, "three lines are one notch");
    assert.ok(Math.abs((await wheel(1, 53))[0] - q * 1.12 * 1.12 * 0.89) < 1e-12, "a 53 pixel notch is one notch");
    assert.ok(Math.abs((await wheel(1, 200))[0] - q * 1.12 * 1.12 * Math.pow(0.89, 3)) < 1e-12, "two notches in one event are two");
    await setBand(p, 1, { q: 10, on: false });
    assert.equal((await wheel(1, -100))[0], 10);
    assert.equal((await bandsOf(p))[1].on, true, "the wheel switches the band on");
    await setBand(p, 1, { q: 0.3 });
    assert.equal((await wheel(1, 100))[0], 0.3);
    // a real wheel notch from the pointer is one step
    await setBand(p, 0, { q: 2 });
    const [x, y] = await nodePoint(p, 0);
    await p.mouse.move(x, y);
    await p.mouse.wheel(0, -100);
    await p.waitForFunction(() => window.__VarloTest.getBands()[0].q !== 2);
    assert.ok(Math.abs((await bandsOf(p))[0].q - 2.24) < 1e-9);

    await p.mouse.click(x, y, { button: "right" });
    let b = await bandsOf(p);
    assert.deepEqual([b[0].solo, await E(p, () => document.getElementById("statusReadout").textContent)], [true, "BAND I — LOW · 80 Hz · 0.0 dB"]);
    await p.mouse.click(x, y, { button: "right" });
    b = await bandsOf(p);
    assert.equal(b[0].solo, false);
});

test("auto-listen: release, cancel, lost capture and blur restore solo and on exactly", async () => {
    const p = await fresh();
    const soloState = () => E(p, () => window.__VarloTest.getBands().map((b) => [b.solo, b.soloPrevOn, b.on]));
    await setBand(p, 0, { on: false });
    await E(p, () => window.__VarloTest.toggleSolo(2));
    const before = await soloState();
    await E(p, () => {
        const c = document.getElementById("analyzer");
        c.addEventListener("pointerdown", (e) => { window.__lastPointerId = e.pointerId; window.__got = false; });
        c.addEventListener("gotpointercapture", () => { window.__got = true; });
    });
    const ends = [
        async () => p.mouse.up(),
        async () => E(p, () => document.getElementById("analyzer").dispatchEvent(new PointerEvent("pointercancel", { pointerId: 1 }))),
        // the capture is lost at the next pointer event
        async () => {
            await E(p, () => {
                const c = document.getElementById("analyzer");
                window.__lost = new Promise((res) => c.addEventListener("lostpointercapture", () => setTimeout(res, 0), { once: true }));
                c.releasePointerCapture(window.__lastPointerId);
            });
            await p.mouse.move(3, 3);
            await E(p, () => window.__lost);
        },
        async () => E(p, () => window.dispatchEvent(new Event("blur"))),
    ];
    for (const end of ends) {
        const [x, y] = await nodePoint(p, 0);
        await p.mouse.move(x, y);
        await p.mouse.down();
        // the capture takes effect at the next pointer event
        await p.mouse.move(x + 1, y);
        await p.waitForFunction(() => window.__got);
        assert.deepEqual((await soloState()).map((r) => [r[0], r[2]]), [[true, true], [false, true], [false, true]], "pressing band 1 solos it");
        await end();
        assert.deepEqual(await soloState(), before, "end " + ends.indexOf(end));
        await p.mouse.up();
    }
});

test("bypass dims the body and gives each control back its own rule", async () => {
    const p = await fresh();
    await setBand(p, 2, { shape: "LOW PASS" });
    await p.click("#bypassBtn");
    const st = await E(p, () => {
        const body = document.getElementById("bodyDim");
        const ctrls = [...body.querySelectorAll("button, select, input")];
        return { dimmed: body.classList.contains("dimmed"), aria: body.getAttribute("aria-disabled"), enabled: ctrls.filter((c) => !c.disabled).map((c) => c.id || c.className), n: ctrls.length };
    });
    assert.deepEqual(st.enabled, []);
    assert.ok(st.n > 40);
    assert.equal(st.dimmed, true);
    assert.equal(st.aria, "true");
    assert.equal(await E(p, () => !document.getElementById("statusBypass").classList.contains("hidden")), true);
    await p.click("#bypassBtn");
    const off = await E(p, () => Object.fromEntries(["zoomOutBtn", "zoomInBtn", "band3Gain", "band3Dyn", "band2Dyn", "band2Thr", "hpfQ", "presetPrev", "typePrev", "band1Solo"]
        .map((id) => [id, document.getElementById(id).disabled])));
    assert.deepEqual(off, { zoomOutBtn: true, zoomInBtn: false, band3Gain: true, band3Dyn: true, band2Dyn: false, band2Thr: true, hpfQ: false, presetPrev: false, typePrev: false, band1Solo: false });
    assert.equal(await E(p, () => document.getElementById("bodyDim").classList.contains("dimmed")), false);
});

test("status bar texts", async () => {
    const p = await fresh();
    const status = () => E(p, () => ["statusReadout", "statusSolo", "statusType", "statusOs", "statusOut"].map((id) => document.getElementById(id).textContent)
        .concat(["statusSolo", "statusDeltaWrap", "statusBypass", "statusOutWrap"].map((id) => document.getElementById(id).classList.contains("hidden"))));
    assert.deepEqual(await status(), ["BAND II — MID · 1.0 kHz · 0.0 dB", "", "TYPE DIGITAL", "OS OFF", "", true, true, true, true]);
    await p.click("#band3Card .bname");
    await p.click("#band3ShapePrev");
    await p.click("#band3Solo");
    await p.selectOption("#osSel", "4x");
    await p.click("#deltaBtn");
    await p.click("#agcBtn");
    const st = await status();
    assert.deepEqual(st.slice(0, 4), ["BAND III — HIGH · 8.0 kHz · —", "SOLO HIGH", "TYPE DIGITAL", "OS 4x"]);
    assert.match(st[4], /^OUT [+\u2212]?\d+\.\d dB$/);
    assert.deepEqual(st.slice(5), [false, false, true, false]);
    await p.click("#bypassBtn");
    assert.deepEqual((await status()).slice(7), [false, true], "bypassed: BYPASSED shows, OUT hides");
});

test("credits: dialog and links with and without a bridge", async () => {
    const p = await fresh();
    await p.click("#brandCredits");
    assert.equal(await E(p, () => document.getElementById("creditsOverlay").classList.contains("open")), true);
    await E(p, () => { window.__opened = []; window.open = (u, t) => { window.__opened.push([u, t]); return null; }; });
    const hrefs = await E(p, () => [...document.querySelectorAll(".link-btn")].map((b) => b.getAttribute("data-href")));
    assert.equal(hrefs.length, 6);
    for (const h of hrefs) assert.match(h, /^https:\/\/[a-z0-9.-]+\.[a-z]+\//);
    for (let k = 0; k < 6; k++) await p.click(`.link-btn >> nth=${k}`);
    assert.deepEqual(await E(p, () => window.__opened), hrefs.map((h) => [h, "_blank"]), "no host: a new window");
    await p.keyboard.press("Escape");
    assert.equal(await E(p, () => document.getElementById("creditsOverlay").classList.contains("open")), false);

    const h = await openHostedPage({});
    try {
        await E(h.page, () => { window.__opened = []; window.open = (u, t) => { window.__opened.push([u, t]); return null; }; });
        await E(h.page, () => document.querySelectorAll(".link-btn")[2].click());
        assert.deepEqual(await E(h.page, () => window.__fakeHost.calls.filter((c) => c[0] === "openExternalLink")), [["openExternalLink", [hrefs[2]]]]);
        await E(h.page, () => { window.Juce = { getSliderState: window.Juce.getSliderState, getNativeFunction: () => { throw new Error("gone"); } }; document.querySelectorAll(".link-btn")[3].click(); });
        assert.deepEqual(await E(h.page, () => window.__opened), [[hrefs[3], "_blank"]], "a failing call opens a new window");
        assert.deepEqual(h.errors, []);
    } finally {
        await h.close();
    }
});
