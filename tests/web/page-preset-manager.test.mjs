// Presets in Chromium against the fake host (real frontend library, fake clock):
// what a load sends, which preset shows after the editor opens and when the store
// answers late, saving and deleting against the host's store, stepping, the
// manager dialog, and the local-storage store without a host.
import { test } from "node:test";
import assert from "node:assert/strict";
import { openHostedPage, SLIDERS, TOGGLES, COMBOS } from "./support/fake-host.mjs";
import { openPage } from "./support/browser.mjs";
import { FACTORY, factoryPresetState } from "../../web/src/script/presets.js";

const RELAY_IDS = [...SLIDERS, ...TOGGLES, ...COMBOS].map((r) => r[0]);
const CHOICES = Object.fromEntries(COMBOS.map((r) => [r[0], r[1]]));
const factoryState = (i) => JSON.parse(JSON.stringify(factoryPresetState(FACTORY[i])));

// The host values (choice indices for combo boxes) that a preset state sets.
function hostValuesOf(s) {
    const idx = (id, v) => CHOICES[id].indexOf(String(v));
    const v = { type: idx("type", s.type), phase_mode: idx("phase_mode", s.phaseMode), agc: s.agcOn, output_gain: s.outGain, agc_mode: idx("agc_mode", s.agcMode) };
    s.bands.forEach((b, i) => {
        const id = (x) => "band" + (i + 1) + "_" + x;
        Object.assign(v, {
            [id("freq")]: b.freq, [id("gain")]: b.gain, [id("q")]: b.q, [id("shape")]: idx(id("shape"), b.shape), [id("mode")]: idx(id("mode"), b.mode),
            [id("on")]: b.on, [id("dyn_on")]: b.dynOn, [id("dyn_thr")]: b.dynThr, [id("dyn_rng")]: b.dynRange, [id("dyn_atk")]: b.dynAtk, [id("dyn_rel")]: b.dynRel,
        });
    });
    for (const f of ["hpf", "lpf"]) {
        Object.assign(v, { [f + "_on"]: s[f].on, [f + "_freq"]: s[f].freq, [f + "_q"]: s[f].q, [f + "_slope"]: idx(f + "_slope", s[f].slope), [f + "_mode"]: idx(f + "_mode", s[f].mode) });
    }
    return v;
}

async function withPage(opts, fn) {
    const h = await openHostedPage(opts);
    try {
        await fn(h, h.page);
        assert.deepEqual(h.errors, []);
    } finally {
        await h.close();
    }
}

const shown = (page) => page.evaluate(() => ({
    name: document.getElementById("presetName").textContent,
    index: window.__VarloPresets.index(),
    info: { ...window.__VarloPresets.restoreInfo() },
    user: window.__VarloPresets.user().map((p) => p.name),
    host: window.__fakeHost.store.selection,
}));
const values = (log) => log.filter((e) => e[0] === "value");
const settle = (page) => page.clock.runFor(1);

test("a load sends every relay that has its host value exactly once, and resets solos and the cut", async () => {
    await withPage({ silent: ["band3_dyn_rel"], values: { oversampling: 3, delta: true } }, async (h, page) => {
        await page.evaluate(() => {
            window.__VarloTest.toggleSolo(1);
            window.__VarloTest.setBand(0, { cut: -6 });
            window.__VarloTest.pushParams();
        });
        await settle(page);
        await h.takeLog();
        for (const index of [1, 1, 0]) {
            await page.evaluate((i) => window.__VarloPresets.set(i), index);
            await settle(page);
            const sent = values(await h.takeLog()).map((e) => e[1]);
            assert.deepEqual([...sent].sort(), RELAY_IDS.filter((id) => id !== "band3_dyn_rel").sort(), `load of ${index}: each once`);
            const host = await page.evaluate(() => window.__fakeHost.values);
            const want = hostValuesOf(factoryState(index));
            for (const [id, v] of Object.entries(want)) {
                if (id === "band3_dyn_rel") continue;
                assert.ok(typeof v === "number" ? Math.abs(host[id] - v) < 1e-3 : host[id] === v, `${index} ${id}: ${host[id]} vs ${v}`);
            }
            assert.deepEqual([host.band1_solo, host.band2_solo, host.band3_solo, host.band1_cut, host.oversampling, host.delta, host.bypass],
                [false, false, false, 0, 3, true, false]);
        }
        assert.ok(Math.abs((await page.evaluate(() => window.__fakeHost.values.hpf_q)) - 0.71) < 1e-6, "Default sets the filter Q to 0.71");
        assert.deepEqual((await shown(page)).host, { index: 0, name: "Default" });
    });
});

test("a malformed user preset loads whole, completed from the default state", async () => {
    const broken = { type: "LOUD", phaseMode: "LINEAR", bands: [{ freq: 300, gain: "loud", shape: "BUMP" }, null], hpf: { on: true, freq: null }, outGain: "+3", agcMode: 2 };
    await withPage({ presets: [{ name: "Broken", author: "", category: "", snap: broken }] }, async (h, page) => {
        await page.clock.runFor(300);
        await h.takeLog();
        await page.evaluate(() => window.__VarloPresets.set(25));
        await settle(page);
        assert.equal(values(await h.takeLog()).length, 56, "every relay once");
        const want = factoryState(0);
        want.phaseMode = "LINEAR";
        want.bands[0].freq = 300;
        want.hpf.on = true;
        const host = await page.evaluate(() => window.__fakeHost.values);
        for (const [id, v] of Object.entries(hostValuesOf(want))) {
            assert.ok(typeof v === "number" ? Math.abs(host[id] - v) < 1e-3 : host[id] === v, `${id}: ${host[id]} vs ${v}`);
        }
        assert.equal(await page.evaluate(() => window.__VarloPresets.matchByValues(window.__VarloPresets.snapshot())), 25);
        // The comparison the match uses, under its own name and in the preset API.
        assert.deepEqual(await page.evaluate(() => {
            const eq = window.__VarloPresetStateEquals, p = window.__VarloPresets;
            return [typeof eq, eq === p.equals, eq(p.snapshot(), p.user()[0].snap), eq(p.snapshot(), p.factoryState({ name: "Default" })), eq(p.snapshot(), null)];
        }), ["function", true, true, false, false]);
    });
});

// The open-time choice: nothing loaded, nothing sent, the stored or matching preset shown.
const RESOLUTION = [
    { what: "stored", host: { selection: { index: 3, name: "Golden Hour" } }, at: 300, want: ["Golden Hour", "stored"] },
    { what: "stored user preset, list at 150 ms", host: { presets: [{ name: "A", author: "", category: "", snap: {} }, { name: "Mine", author: "me", category: "", snap: {} }], selection: { index: 26, name: "Mine" }, delays: { listUserPresets: 150 } }, at: 300, want: ["Mine", "stored"] },
    { what: "stored by name", host: { selection: { index: 30, name: "Golden Hour" } }, at: 300, want: ["Golden Hour", "stored-by-name"] },
    { what: "user preset with a factory name, by name", host: { presets: [{ name: "Golden Hour", author: "", category: "", snap: {} }], selection: { index: 2, name: "Golden Hour" } }, at: 300, want: ["Golden Hour", "stored-by-name", 3] },
    { what: "fresh instance: the parameter defaults match Default", host: {}, at: 300, want: ["Default", "matched", 0] },
    { what: "values of a factory preset", host: { values: hostValuesOf(factoryState(7)) }, at: 300, want: ["Subterranean", "matched"] },
    { what: "values of a user preset", host: { values: hostValuesOf(factoryState(9)), presets: [{ name: "Drums Copy", author: "", category: "", snap: factoryState(9) }], selection: { index: 40, name: "Gone" } }, at: 300, want: ["War Drum", "matched"] },
    { what: "nothing matches", host: { values: { band2_gain: 3.5 }, selection: { index: 5, name: "Gone" } }, at: 300, want: ["Default", "none", -1] },
    { what: "selection answers after 100 ms", host: { selection: { index: 3, name: "Golden Hour" }, delays: { getPresetSelection: 100 } }, at: 300, want: ["Golden Hour", "stored"] },
    { what: "selection never answers: decided at 300 ms", host: { delays: { getPresetSelection: null } }, at: 270, want: ["Default", "pending"], then: [20, "Default", "matched"] },
];

test("the preset shown after opening: stored, by name, matched or none, without sending anything", async () => {
    for (const c of RESOLUTION) {
        await withPage(c.host, async (h, page) => {
            const before = await page.evaluate(() => JSON.stringify(window.__VarloGetState()));
            await page.clock.runFor(c.at);
            let s = await shown(page);
            assert.equal(s.name, c.want[0], c.what);
            assert.equal(s.info.method, c.want[1], c.what);
            if (c.want.length > 2) assert.equal(s.info.matchedIndex, c.want[2], c.what);
            if (c.then) {
                await page.clock.runFor(c.then[0]);
                s = await shown(page);
                assert.deepEqual([s.name, s.info.method], c.then.slice(1), c.what);
            }
            assert.equal(await page.evaluate(() => JSON.stringify(window.__VarloGetState())), before, c.what + ": the model is unchanged");
            assert.deepEqual(values(await h.takeLog()), [], c.what + ": no value sent");
            assert.ok(!(await page.evaluate(() => window.__fakeHost.calls.some((c) => c[0] === "setPresetSelection"))), c.what + ": selection not written");
        });
    }
});

const MINE = { name: "Mine", author: "me", category: "", snap: factoryState(12) };

test("a late store answer is still listed and decides the preset shown", async () => {
    for (const late of [250, 500]) {
        await withPage({ presets: [MINE], selection: { index: 25, name: "Mine" }, delays: { listUserPresets: late } }, async (h, page) => {
            await page.clock.runFor(210);
            let s = await shown(page);
            assert.deepEqual([s.name, s.info.method, s.user], ["Default", "matched", []], `${late}: decided without the list`);
            await page.clock.runFor(late);
            s = await shown(page);
            assert.deepEqual([s.name, s.index, s.info.method, s.user], ["Mine", 25, "stored", ["Mine"]], `${late}: the late list`);
            assert.equal(await page.evaluate(() => window.__VarloPresets.storeNative()), true);
            assert.deepEqual(values(await h.takeLog()), []);
        });
    }
});

// A state the host restores while the page is open (a project, a preset of the
// host's, an undo): the preset shown is chosen again as at open, from the restored
// selection or values, without loading or sending anything.
const restoring = (page, values, selection) => page.evaluate(([v, sel]) => window.__fakeHost.restoreState(v, sel), [values, selection]);
const HOST_RESTORE = [
    { what: "a stored selection", values: hostValuesOf(factoryState(3)), selection: { index: 3, name: "Golden Hour" }, want: ["Golden Hour", "stored"] },
    { what: "values of a preset, no selection", values: hostValuesOf(factoryState(7)), selection: null, want: ["Subterranean", "matched"] },
    { what: "values of no preset", values: { band2_gain: 3.5 }, selection: null, want: ["Default", "none"] },
    { what: "a selection by name", values: hostValuesOf(factoryState(9)), selection: { index: 40, name: "War Drum" }, want: ["War Drum", "stored-by-name"] },
    { what: "over the user's earlier choice", picked: 5, values: hostValuesOf(factoryState(3)), selection: { index: 3, name: "Golden Hour" }, want: ["Golden Hour", "stored"] },
];

test("a state restored by the host while open: the preset shown is chosen again", async () => {
    for (const c of HOST_RESTORE) {
        await withPage({}, async (h, page) => {
            await page.clock.runFor(300);
            if (c.picked !== undefined) {
                await page.evaluate((i) => window.__VarloPresets.set(i), c.picked);
                await settle(page);
            }
            await h.takeLog();
            const callsBefore = await page.evaluate(() => window.__fakeHost.calls.length);
            await restoring(page, c.values, c.selection);
            await page.clock.runFor(300);
            const s = await shown(page);
            assert.deepEqual([s.name, s.info.method, s.info.hostRestores, s.info.resolved], [...c.want, 1, 2], c.what);
            // agc_trim is the page's own measure of the restored sound, not a restored value.
            assert.deepEqual(values(await h.takeLog()).filter((e) => e[1] !== "agc_trim"), [], c.what + ": no value sent");
            const calls = await page.evaluate((n) => window.__fakeHost.calls.slice(n).map((x) => x[0]), callsBefore);
            assert.ok(!calls.includes("setPresetSelection"), c.what + ": selection not written");
            const st = await page.evaluate(() => window.__VarloGetState());
            assert.equal(st.bands[1].gain, c.values.band2_gain, c.what + ": the restored values are the model's");
        });
    }
});

test("a host restore during the open-restore, during the open-time choice, and a choice after it", async () => {
    const golden = hostValuesOf(factoryState(3)), goldenSel = { index: 3, name: "Golden Hour" };
    // Told before the host's values have arrived: chosen once, after the open-restore.
    await withPage({ answer: "held" }, async (h, page) => {
        await restoring(page, golden, goldenSel);
        await page.clock.runFor(100);
        assert.equal((await h.info()).done, false);
        await page.evaluate(() => window.__fakeHost.flush());
        await page.clock.runFor(500);
        const s = await shown(page);
        assert.deepEqual([s.name, s.info.method, s.info.resolved], ["Golden Hour", "stored", 1]);
    });
    // Told while the open-time choice waits for the store: the restore decides.
    await withPage({ selection: { index: 5, name: "Crystal Monolith" }, delays: { listUserPresets: 150 } }, async (h, page) => {
        await page.clock.runFor(50);
        assert.equal((await h.info()).method, "pending");
        await restoring(page, golden, goldenSel);
        await page.clock.runFor(400);
        const s = await shown(page);
        assert.deepEqual([s.name, s.info.method, s.info.resolved], ["Golden Hour", "stored", 1]);
    });
    // The user chooses while the restore's choice waits for the host: the user's stands.
    await withPage({ delays: { getPresetSelection: 100 } }, async (h, page) => {
        await page.clock.runFor(400);
        await restoring(page, golden, goldenSel);
        await page.clock.runFor(50);
        await page.evaluate(() => document.getElementById("presetNext").click());
        await page.clock.runFor(400);
        const s = await shown(page);
        assert.deepEqual([s.name, s.index, s.host, s.info.resolved], ["Velvet Horizon", 1, { index: 1, name: "Velvet Horizon" }, 1]);
    });
});

async function save(page, name, author = "") {
    await page.evaluate(([n, a]) => {
        document.getElementById("presetNameInput").value = n;
        document.getElementById("presetAuthorInput").value = a;
        document.getElementById("presetSaveBtn").click();
    }, [name, author]);
    await settle(page);
}

test("choices and saves while the store has not answered are kept and reach the host", async () => {
    // A save during the wait: it waits for the list, then goes to the host.
    await withPage({ presets: [MINE], delays: { listUserPresets: 500 } }, async (h, page) => {
        await page.clock.runFor(100);
        await save(page, "While Waiting");
        const msg = () => page.evaluate(() => document.getElementById("presetMsg").textContent);
        assert.equal(await msg(), "", "no text while a save waits");
        await page.clock.runFor(500);
        assert.equal(await msg(), "", "no text once it went through");
        const s = await shown(page);
        assert.deepEqual(s.user, ["Mine", "While Waiting"]);
        assert.deepEqual([s.name, s.index, s.host], ["While Waiting", 26, { index: 26, name: "While Waiting" }]);
        assert.deepEqual(await page.evaluate(() => window.__fakeHost.store.list().map((r) => r.name)), ["Mine", "While Waiting"]);
        assert.deepEqual(values(await h.takeLog()), [], "saving sends no value");
    });
    // A save while only the selection is awaited: the list it joins is the host's.
    await withPage({ presets: [MINE], selection: { index: 25, name: "Mine" }, delays: { getPresetSelection: 250 } }, async (h, page) => {
        await page.clock.runFor(100);
        await save(page, "Before The Choice");
        await page.clock.runFor(300);
        const s = await shown(page);
        assert.deepEqual([s.name, s.index, s.user, s.host], ["Before The Choice", 26, ["Mine", "Before The Choice"], { index: 26, name: "Before The Choice" }]);
        assert.equal(s.info.method, "pending", "the user's save decided");
    });
    // A store that never answers: after 3 s the save is kept in local storage.
    await withPage({ delays: { listUserPresets: null } }, async (h, page) => {
        await page.clock.runFor(100);
        await save(page, "Kept Here");
        await page.clock.runFor(2800);
        assert.deepEqual((await shown(page)).user, [], "still waiting for the store");
        await page.clock.runFor(200);
        const s = await shown(page);
        assert.deepEqual([s.name, s.user, s.host], ["Kept Here", ["Kept Here"], { index: 25, name: "Kept Here" }]);
        assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem("varlo-user-presets"))).map((p) => p.name), ["Kept Here"]);
    });
    // A pick during the wait stands; the late list is listed all the same.
    await withPage({ presets: [MINE], selection: { index: 25, name: "Mine" }, delays: { listUserPresets: 250 } }, async (h, page) => {
        await page.clock.runFor(100);
        await page.evaluate(() => document.getElementById("presetNext").click());
        await page.clock.runFor(300);
        const s = await shown(page);
        assert.deepEqual([s.name, s.index, s.user, s.host], ["Velvet Horizon", 1, ["Mine"], { index: 1, name: "Velvet Horizon" }]);
        assert.ok(Math.abs((await page.evaluate(() => window.__fakeHost.values.band1_freq)) - 75) < 1e-6, "the pick was loaded");
    });
    // During the restore: a pick is shown and stored but not loaded; a save waits
    // for the host's values and stores them.
    await withPage({ silent: ["band3_dyn_rel", "agc_mode"], values: { band2_gain: 3.5 } }, async (h, page) => {
        await page.clock.runFor(300);
        assert.equal((await h.info()).done, false);
        await page.evaluate(() => document.getElementById("presetNext").click());
        await save(page, "During Restore");
        let s = await shown(page);
        assert.deepEqual([s.name, s.host], ["Velvet Horizon", { index: 1, name: "Velvet Horizon" }]);
        assert.equal(await page.evaluate(() => window.__VarloGetState().bands[0].freq), 80, "nothing loaded");
        await page.clock.runFor(2000);
        s = await shown(page);
        assert.deepEqual([s.name, s.index, s.user, s.host], ["During Restore", 25, ["During Restore"], { index: 25, name: "During Restore" }]);
        const stored = await page.evaluate(() => window.__fakeHost.store.list());
        assert.equal(stored[0].snap.bands[1].gain, 3.5, "the host's value was saved");
        assert.equal(stored[0].snap.bands[0].freq, 80);
        assert.ok(!values(await h.takeLog()).some((e) => e[1] === "band1_freq"), "the pick was never loaded");
    });
});

test("save and delete against the host's store", async () => {
    const rec = (name) => ({ name, author: "x", category: "", snap: factoryState(2) });
    await withPage({ presets: [rec("A"), rec("B"), rec("what?"), rec("C")], refuse: ["Refused"] }, async (h, page) => {
        await page.clock.runFor(300);
        await page.evaluate(() => document.getElementById("presetDisplay").click());
        await page.evaluate(() => {
            window.__VarloTest.toggleSolo(1);
            window.__VarloTest.setBand(0, { cut: -6 });
            window.__VarloTest.setBand(2, { gain: 2.5 });
            window.__VarloTest.pushParams();
        });
        await settle(page);
        await h.takeLog();
        const msg = () => page.evaluate(() => document.getElementById("presetMsg").textContent);
        const fields = () => page.evaluate(() => [document.getElementById("presetNameInput").value, document.getElementById("presetAuthorInput").value]);
        const files = () => page.evaluate(() => window.__fakeHost.store.files.map((f) => f.file + "=" + f.record.name + "/" + f.record.author));
        const saves = () => page.evaluate(() => window.__fakeHost.calls.filter((c) => c[0] === "saveUserPreset").length);

        // Runs of whitespace: one space, none at the ends; nothing reloaded or sent.
        await save(page, "  Deep   Bass  ", " Ann  Lee ");
        let s = await shown(page);
        assert.deepEqual([s.name, s.index, s.user, s.host], ["Deep Bass", 29, ["A", "B", "what?", "C", "Deep Bass"], { index: 29, name: "Deep Bass" }]);
        assert.deepEqual(await fields(), ["", ""]);
        assert.equal(await msg(), "", "a save that went through shows no text");
        assert.ok((await files()).includes("Deep Bass.json=Deep Bass/Ann Lee"));
        assert.deepEqual(values(await h.takeLog()), [], "saving sends no value");
        const st = await page.evaluate(() => window.__VarloGetState());
        assert.deepEqual([st.bands[1].solo, st.bands[0].cut], [true, -6], "no reload: the solo and the cut stay");
        const saved = await page.evaluate(() => window.__fakeHost.store.list().find((r) => r.name === "Deep Bass").snap);
        assert.equal(saved.bands[2].gain, 2.5);

        // An existing name keeps its place and takes the new state and author.
        await page.evaluate(() => { window.__VarloTest.setBand(2, { gain: -1.5 }); });
        await save(page, "B", "Bo");
        s = await shown(page);
        assert.deepEqual([s.index, s.user], [26, ["A", "B", "what?", "C", "Deep Bass"]]);
        const list = await page.evaluate(() => window.__fakeHost.store.list());
        assert.deepEqual(list.map((r) => r.name), ["A", "B", "what?", "C", "Deep Bass"]);
        assert.deepEqual([list[1].author, list[1].snap.bands[2].gain], ["Bo", -1.5]);

        // Refused, colliding, unusable and empty names: not saved, nothing overwritten.
        const before = await files();
        const calls = await saves();
        await save(page, "Refused");
        assert.match(await msg(), /\u201cRefused\u201d was not saved/);
        assert.deepEqual(await fields(), ["Refused", ""], "the name stays for another try");
        await save(page, "what*");
        assert.match(await msg(), /\u201cwhat\*\u201d would overwrite the preset \u201cwhat\?\u201d/);
        await save(page, "...");
        assert.match(await msg(), /cannot be used/);
        await save(page, "   ");
        assert.equal(await page.evaluate(() => document.activeElement.id), "presetNameInput");
        s = await shown(page);
        assert.deepEqual([s.index, s.user], [26, ["A", "B", "what?", "C", "Deep Bass"]]);
        assert.deepEqual(await files(), before);
        assert.equal(await saves(), calls + 1, "only the refused save reached the host");
        assert.deepEqual(values(await h.takeLog()), []);

        // Delete: the preset before it is shown and loaded; the first user preset
        // steps back to the last factory preset.
        await page.evaluate(() => window.__VarloPresets.set(25));
        await settle(page);
        await h.takeLog();
        await page.evaluate(() => document.getElementById("presetDeleteBtn").click());
        await settle(page);
        s = await shown(page);
        assert.deepEqual([s.name, s.index, s.user, s.host], ["Mastering Polish", 24, ["B", "what?", "C", "Deep Bass"], { index: 24, name: "Mastering Polish" }]);
        assert.equal(values(await h.takeLog()).length, 56, "the preset shown was loaded");
        assert.ok(!(await files()).some((f) => f.startsWith("A.json")));
        assert.equal(await page.evaluate(() => document.getElementById("presetDeleteBtn").disabled), true);
        await page.evaluate(() => window.__VarloPresets.set(27));
        await page.evaluate(() => document.getElementById("presetDeleteBtn").click());
        await settle(page);
        s = await shown(page);
        assert.deepEqual([s.name, s.index, s.user], ["what?", 26, ["B", "what?", "Deep Bass"]]);

        // Only a save that did not happen leaves a text, and the next save takes it away.
        await save(page, "Refused");
        assert.match(await msg(), /\u201cRefused\u201d was not saved/);
        await save(page, "After Refused");
        assert.equal(await msg(), "");
        assert.deepEqual((await shown(page)).user, ["B", "what?", "Deep Bass", "After Refused"]);
    });
});

test("the stepper wraps at both ends", async () => {
    for (const [presets, last, lastName] of [[[], 24, "Mastering Polish"], [[MINE, { ...MINE, name: "Zed" }], 26, "Zed"]]) {
        await withPage({ presets }, async (h, page) => {
            await page.clock.runFor(300);
            await page.evaluate(() => document.getElementById("presetPrev").click());
            let s = await shown(page);
            assert.deepEqual([s.index, s.name, s.host], [last, lastName, { index: last, name: lastName }]);
            await page.evaluate(() => document.getElementById("presetNext").click());
            s = await shown(page);
            assert.deepEqual([s.index, s.name], [0, "Default"]);
            await page.evaluate(() => document.getElementById("presetNext").click());
            assert.equal((await shown(page)).name, "Velvet Horizon");
        });
    }
});

test("the manager dialog: roles, selection, keys, and names shown as text", async () => {
    const markup = "<img src=x onerror=\"window.__pwned=1\"><b>Bold</b>";
    await withPage({ presets: [{ name: markup, author: "<i>me</i>", category: "", snap: {} }, { name: "Plain", author: "", category: "", snap: {} }] }, async (h, page) => {
        await page.clock.runFor(300);
        const dom = () => page.evaluate(() => {
            const items = [...document.querySelectorAll("#presetManagerOverlay .pm-item")];
            return {
                open: document.getElementById("presetManagerOverlay").classList.contains("open"),
                listbox: document.querySelector(".pm-list").getAttribute("role"),
                roles: [...new Set(items.map((i) => i.getAttribute("role")))],
                selected: items.filter((i) => i.getAttribute("aria-selected") === "true").map((i) => i.querySelector(".nm").textContent),
                active: items.filter((i) => i.classList.contains("active")).length,
                rows: items.map((i) => [...i.children].map((c) => c.textContent)),
                heading: document.getElementById("presetFactorySec").textContent,
                empty: document.getElementById("presetUserEmpty").offsetParent === null,
                imgs: document.querySelectorAll("#presetManagerOverlay img, #presetManagerOverlay b, #presetManagerOverlay i").length,
                pwned: window.__pwned === 1,
            };
        });
        await page.evaluate(() => document.getElementById("presetDisplay").click());
        let d = await dom();
        assert.equal(d.open, true);
        assert.equal(d.listbox, "listbox");
        assert.deepEqual(d.roles, ["option"]);
        assert.deepEqual(d.selected, ["Default"]);
        assert.equal(d.active, 1);
        assert.equal(d.rows.length, 27);
        assert.deepEqual(d.rows[0], ["—", "Default", "—"]);
        assert.deepEqual(d.rows[1], ["001", "Velvet Horizon", "Dorvane"]);
        assert.deepEqual(d.rows[24], ["024", "Mastering Polish", "Dorvane"]);
        assert.deepEqual(d.rows[25], ["U1", markup, "<i>me</i>"]);
        assert.deepEqual(d.rows[26], ["U2", "Plain", "—"]);
        assert.equal(d.heading, "FACTORY · 25 PRESETS");
        assert.equal(d.empty, true, "\u201cNo user presets\u201d hidden");
        assert.equal(d.imgs, 0);

        // An item click chooses and the dialog stays open.
        await page.locator("#presetManagerOverlay .pm-item").nth(25).click();
        await settle(page);
        d = await dom();
        assert.deepEqual([d.open, d.selected], [true, [markup]]);
        assert.equal(await page.evaluate(() => document.getElementById("presetName").textContent), markup);
        assert.equal(await page.evaluate(() => document.getElementById("presetDeleteBtn").disabled), false);
        assert.equal(d.pwned, false);

        // Keys in the fields stay there: Escape keeps the dialog, Enter saves.
        await page.locator("#presetNameInput").fill("Typed");
        await page.locator("#presetNameInput").press("Escape");
        assert.equal((await dom()).open, true);
        await page.locator("#presetNameInput").press("Enter");
        await settle(page);
        assert.equal((await shown(page)).name, "Typed");
        await page.locator("#presetAuthorInput").fill("Me");
        await page.locator("#presetNameInput").fill("Typed Two");
        await page.locator("#presetAuthorInput").press("Enter");
        await settle(page);
        assert.deepEqual((await shown(page)).user, [markup, "Plain", "Typed", "Typed Two"]);
        // Escape elsewhere closes; so do the backdrop and CLOSE.
        await page.evaluate(() => document.activeElement.blur());
        await page.keyboard.press("Escape");
        assert.equal((await dom()).open, false);
        await page.evaluate(() => document.getElementById("presetDisplay").click());
        await page.mouse.click(640, 8);
        assert.equal((await dom()).open, false);
        await page.evaluate(() => document.getElementById("presetDisplay").click());
        await page.evaluate(() => document.getElementById("closePresetManagerBtn").click());
        assert.equal((await dom()).open, false);
    });
});

test("every factory name fits the preset display", async () => {
    const s = await openPage();
    try {
        const clipped = await s.page.evaluate(() => {
            const out = [];
            const el = document.getElementById("presetName");
            for (const name of window.__VarloPresets.factory()) {
                window.__VarloTest.showPresetName(name);
                if (el.scrollWidth > el.clientWidth + 0.5 || el.getBoundingClientRect().right > document.getElementById("presetDisplay").getBoundingClientRect().right) out.push(name);
            }
            return out;
        });
        assert.deepEqual(clipped, []);
    } finally {
        await s.close();
    }
});

test("without a host, user presets live in local storage", async () => {
    const s = await openPage();
    try {
        const { page } = s;
        await page.waitForFunction(() => window.__VarloPresets.restoreDone() && window.__VarloPresets.restoreInfo().method !== "pending");
        // Presets stored by an earlier page that this page has not read must survive its save.
        await page.evaluate(() => localStorage.setItem("varlo-user-presets", JSON.stringify([{ name: "Earlier", author: "", snap: { type: "SSL" } }])));
        await page.evaluate(() => {
            document.getElementById("presetNameInput").value = "Local One";
            document.getElementById("presetSaveBtn").click();
        });
        await page.waitForFunction(() => window.__VarloPresets.user().length === 1);
        assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem("varlo-user-presets"))).map((p) => p.name), ["Earlier", "Local One"]);
        await page.reload();
        await page.waitForFunction(() => window.__VarloPresets.restoreInfo().method !== "pending");
        assert.deepEqual(await page.evaluate(() => window.__VarloPresets.user().map((p) => p.name)), ["Earlier", "Local One"]);
        assert.equal(await page.evaluate(() => window.__VarloPresets.storeNative()), false);
        // Corrupt text: an empty list, and the page keeps working.
        await page.evaluate(() => localStorage.setItem("varlo-user-presets", "{broken"));
        await page.reload();
        await page.waitForFunction(() => window.__VarloPresets.restoreInfo().method !== "pending");
        assert.deepEqual(await page.evaluate(() => window.__VarloPresets.user()), []);
        await page.evaluate(() => document.getElementById("presetNext").click());
        assert.equal(await page.evaluate(() => document.getElementById("presetName").textContent), "Velvet Horizon");
        // Storage that refuses every access: no presets, a save reported as not saved.
        await page.addInitScript(() => Object.defineProperty(window, "localStorage", { get() { throw new Error("denied"); } }));
        await page.reload();
        await page.waitForFunction(() => window.__VarloPresets.restoreInfo().method !== "pending");
        assert.deepEqual(await page.evaluate(() => window.__VarloPresets.user()), []);
        await page.evaluate(() => {
            document.getElementById("presetNameInput").value = "Nowhere";
            document.getElementById("presetSaveBtn").click();
        });
        await page.waitForFunction(() => /not saved/.test(document.getElementById("presetMsg").textContent));
        assert.deepEqual(await page.evaluate(() => window.__VarloPresets.user()), []);
        assert.deepEqual(s.errors, []);
    } finally {
        await s.close();
    }
});
